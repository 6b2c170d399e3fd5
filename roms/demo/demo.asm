; Kestrix demo cartridge: 16 KB at $8000-$BFFF, started by the boot ROM through the words at
; CART_START and CART_IRQ (the last four bytes of the image).
;
; Seven pages show what the console can do:
;   1 TITLE        the console's name in big letters and the list of pages
;   2 TEXT MODE    40 x 24 characters in two colours, the whole boot ROM font
;   3 GRAPHICS I   32 x 24 tiles: the 16 colours and a few tile patterns
;   4 GRAPHICS II  a 256 x 192 bitmap (a zone plate), two colours per 8 x 1 pixels
;   5 MULTICOLOUR  64 x 48 blocks of 4 x 4 pixels, any of 16 colours each
;   6 SPRITES      a 16 x 16 ship over a night scene; it moves and fires with a sound
;   7 KEYBOARD     every key of the matrix, lit while it is held, and the four row bytes
;
; Every page has the same header, its name and number ("n/7") on the top row, and the same
; footer, the page keys, on the bottom row; both come from page_names and FOOTER below.
;
; Keys (host keys of the emulator):
;   RETURN         next page          } act when the key is released, so the keyboard page
;   BACKSPACE      previous page      } can show them while held
;   1 .. 7         go to that page, when pressed
;   The pages differ in which of these they obey (nav_modes in input.asm): the text page's
;   line editor takes the typed keys, RETURN and BACKSPACE lead on only from an empty line
;   there; the keyboard page shows the digits and leaves only by RETURN or BACKSPACE held
;   alone (held keys can make a third read as pressed); 1 reads as right + up on the sprite
;   page, so it does not leave that one.
;   ARROWS         move the ship (sprite page)
;   SPACE, LEFT SHIFT, RIGHT SHIFT   fire (sprite page): a shot and a sound
;   ESCAPE resets the console (the boot ROM starts the demo again); F12 quits the emulator.
;
; Timing comes from the VDP's frame interrupt: the handler counts frames, the main loop waits
; for the count to change, reads the keyboard, steps the sound effects and runs the page's
; per-frame work. Each page is drawn once, with the display and the frame interrupt off, when it
; is entered (graphics II turns the display on early, so that its rings appear as they are
; drawn; while the chip draws, its video-memory accesses are spaced as the chip needs); a short
; blip on channel 1 marks the end of the drawing. The multicolour page shows its header and footer in
; graphics I: the interrupt handler changes the mode twice a frame, at lines it counts in CPU
; cycles from the frame interrupt (at the console's standard timing).

        .include "zenbo.inc"

NPAGES      = 7
PG_TITLE    = 0
PG_TEXT     = 1
PG_GFX1     = 2
PG_GFX2     = 3
PG_MULTI    = 4
PG_SPRITES  = 5
PG_KEYBOARD = 6

; Page names, index = page number, as each page's header and the title page's list show them;
; the footer every page shows.
page_names  = ["TITLE", "TEXT MODE", "GRAPHICS I", "GRAPHICS II", "MULTICOLOUR", "SPRITES", "KEYBOARD"]
FOOTER      = "RETURN:NEXT   BKSP:BACK"
; The page number as the header shows it: "n/7".
pagenum     .function n
        .endf format("%d/%d", n + 1, NPAGES)

; ---- Video memory layout: the boot ROM's graphics I tables, shared by most pages ----
G1_NAMES    = BOOT_NAMES        ; $1800
G1_COLOURS  = BOOT_COLOURS      ; $2000
G1_PATTERNS = BOOT_PATTERNS     ; $0000
SPRATTR     = BOOT_SPRATTR      ; $1B00
SPRPAT      = BOOT_SPRPAT       ; $3800
; Text mode: names at $0000, patterns at $0800 (character code = pattern number).
TX_NAMES    = $0000
TX_PATTERNS = $0800
; Graphics II: patterns $0000-$17FF, colours $2000-$37FF, names $1800 (0..255 in each third).
G2_PATTERNS = $0000
G2_COLOURS  = $2000

; Name-table addresses of a cell: graphics I and multicolour (32 a row), text mode (40 a row),
; and the pattern address of a graphics II cell (its names run 0..255 in each third).
g1at    .function col, row
        .endf G1_NAMES + row * 32 + col
txat    .function col, row
        .endf TX_NAMES + row * 40 + col
g2at    .function col, row
        .endf G2_PATTERNS + row * 256 + col * 8

; ---- Zero page ----
        .virtual $0000
frames  .byte ?         ; frame interrupts counted
page    .byte ?         ; page shown, 0 .. NPAGES-1
r1val   .byte ?         ; the page's R1 value (display on)
keys    .fill 4         ; key rows now, active low: row 7, row 11, row 13, row 14
oldkeys .fill 4         ; the same rows one frame earlier
kmask   .byte ?         ; bit mask of the key being tested
ptr     .word ?         ; general pointers
ptr2    .word ?
cnt     .word ?         ; byte count of VRAM fills and copies
textofs .byte ?         ; added to every character printed (selects the font copy)
navmode .byte ?         ; the page keys the current page obeys (nav_modes)
split   .byte ?         ; non-zero: the frame interrupt splits the screen (multicolour page)
edlen   .byte ?         ; text page: characters on the edited line
edarm   .byte ?         ; text page: RETURN or BACKSPACE pressed on an empty line, or 0
edkrow  .byte ?         ; text page: the key being tested, its row index, bits and edarm value
edkbits .byte ?
edkarm  .byte ?
tmp     .byte ?
tmp2    .byte ?
tmp3    .byte ?
tmp4    .byte ?
sfxtime .byte ?         ; frames left of the fire sound (0: none)
bliptime .byte ?        ; frames left of the page-change blip
period  .word ?         ; tone period being written (10 bits)
; sprite page
shipx   .byte ?
shipy   .byte ?
shotx   .byte ?
shoty   .byte ?
shotlive .byte ?
; graphics II and multicolour generators
gx      .byte ?
gy      .byte ?
dylo    .byte ?
dyhi    .byte ?
pat     .byte ?
        .endv

; ---- Work RAM above the stack ----
BUF     = $0200         ; 256 bytes: big-letter cells (title), block bitmap (multicolour)
EDLINE  = $0300         ; text page: the line being edited
HIST    = $0330         ; text page: the three lines entered last, as shown

        * = CART_LOW

; ---- Start: called by the boot ROM with the display off and interrupts masked. Interrupts go
; on before the first page is drawn, as for every later page: its registers turn the frame
; interrupt on, and one asked for while I is set would be lost here but held by the console. ----
start   ldx #$FF
        txs
        jsr pia_init
        jsr snd_silence
        lda VDP_STATUS          ; no frame flag left over from the boot ROM's frames
        cli
        lda #PG_TITLE
        jsr goto_page
main    jsr wait_frame
        jsr read_keys
        jsr snd_tick
        jsr nav_keys            ; may draw a new page
        jsr frame_job
        jmp main

; ---- frame_job: the current page's per-frame work ----
frame_job
        lda page
        asl a
        tax
        lda frame_jobs+1,x
        pha
        lda frame_jobs,x
        pha
        rts                     ; to the job; its RTS returns to main

; Per-frame work of each page, as address - 1 for the RTS above.
frame_jobs
        .word no_job - 1        ; title
        .word txt_frame - 1
        .word no_job - 1        ; graphics I
        .word no_job - 1        ; graphics II
        .word no_job - 1        ; multicolour
        .word spr_frame - 1
        .word kbd_frame - 1

no_job  rts

; ---- wait_frame: returns once the frame interrupt has counted another frame ----
wait_frame
        lda frames
-       cmp frames
        beq -
        rts

; ---- Frame interrupt (and BRK) handler: the boot ROM's IRQ stub jumps here ----
irq     pha
        txa
        pha
        tsx
        lda $0103,x             ; the pushed P, above the saved X and A
        and #$10                ; B set: a BRK, not the VDP; nothing to acknowledge
        bne +
        lda VDP_STATUS          ; clears the frame flag
        inc frames
        lda split
        beq +
        jsr mc_split            ; the multicolour page's mode changes down the frame
+       pla
        tax
        pla
        rti

; ---- goto_page: A = page number; draws it and starts the blip ----
goto_page
        ldx #0
        stx split               ; the frame interrupt leaves the VDP to the drawing
        sta page
        jsr snd_silence
        lda page
        asl a
        tax
        lda page_draw+1,x
        pha
        lda page_draw,x
        pha
        rts                     ; to the drawing routine, which ends in page_done
page_draw
        .word draw_title - 1
        .word draw_text - 1
        .word draw_gfx1 - 1
        .word draw_gfx2 - 1
        .word draw_multi - 1
        .word draw_sprites - 1
        .word draw_keyboard - 1

; page_done: every drawing routine jumps here at its end: display on, a short blip, and the key rows read
; twice so that keys pressed or released while drawing make no false events.
page_done
        jsr display_on
        jsr snd_blip
        jsr read_keys
        jmp read_keys

        .include "vdp.asm"
        .include "input.asm"
        .include "sound.asm"
        .include "tiles.asm"
        .include "title.asm"
        .include "textpage.asm"
        .include "gfx1.asm"
        .include "gfx2.asm"
        .include "multicolour.asm"
        .include "sprites.asm"
        .include "keyboard.asm"

        .cerror * > CART_START, "the demo has outgrown 16 KB"
        .fill CART_START - *, $FF
        .word start             ; CART_START
        .word irq               ; CART_IRQ
