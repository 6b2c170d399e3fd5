; Zenbo boot ROM: 2048 bytes at $F800, the CPU's vectors in its last six bytes.
;
; On reset it sets up the stack and the VDP, clears the work RAM and all 16 KB of video memory
; and starts the cartridge through the entry convention of zenbo.inc: the start address is the
; word at CART_START ($BFFC), and every IRQ and BRK is passed on through the word at CART_IRQ
; ($BFFE). When the start word reads $FFFF the ROM shows a text screen and idles: "NO
; CARTRIDGE" when both cartridge windows read $FF throughout (nothing is there), else
; "CARTRIDGE WITHOUT ENTRY WORDS" (an image with code in it that does not reach, or does not
; fill, its entry words). BOOT_FONT ($FA00) holds the 8x8 font that this screen
; uses and that cartridges may copy into video memory: 64 characters, ASCII $20..$5F, 8 bytes
; each, top row first, bit 7 leftmost. Each glyph is 5 x 7 pixels in bits 6..2 of rows 0..6, so
; it reads well both in 8-pixel tiles and in the 6-pixel cells of text mode.
        .include "zenbo.inc"

; Text-mode layout of the no-cartridge screen.
NC_NAMES    = $0000     ; name table: 40 x 24 bytes (R2 = 0)
NC_PATTERNS = $0800     ; pattern table (R4 = 1); character code = ASCII code
NC_COLOURS  = $F4       ; white text on dark blue
NCBLOCK     = $01       ; character code of the frame's solid block

; Zero-page bytes used while the screen is drawn (no cartridge runs, so nothing else owns them).
src     = $00           ; 2 bytes: source pointer
cnt     = $02           ; 2 bytes: byte count

        * = BOOTROM

; ---- Reset ----
reset   sei                     ; no interrupts until the cartridge asks for them
        cld
        ldx #$FF
        txs
        ; A reset (the console's reset key among them) can land between the two bytes of a
        ; VDP control pair; a status read returns the port to its first byte.
        lda VDP_STATUS
        ; All eight registers: display off, frame interrupt off, graphics I tables.
        ldx #0
-       lda vdpdefaults,x
        sta VDP_CTRL
        txa
        ora #VDP_REG
        sta VDP_CTRL
        inx
        cpx #8
        bne -
        jsr clearvram
        ; An empty sprite attribute table: the first entry's vertical position ends the list.
        #vdpwaddr BOOT_SPRATTR
        lda #SPRITE_END
        sta VDP_DATA_W
        ; Work RAM: one 1 KB copy; each write lands in all four mirrors. This comes last, so
        ; that the stack page is clear too (the JSR above pushed its return address there).
        lda #0
        tax
-       sta WORKRAM,x
        sta WORKRAM+$100,x
        sta WORKRAM+$200,x
        sta WORKRAM+$300,x
        inx
        bne -
        lda VDP_STATUS          ; frame flag and collision flag cleared
        ; A cartridge, if present, has a start word other than $FFFF.
        lda CART_START
        and CART_START+1
        cmp #$FF
        beq nocart
        lda #0
        tax
        tay
        jmp (CART_START)

; ---- Every IRQ and BRK goes to the cartridge's handler ----
; The handler sees the interrupt's own stack frame (P, then the return address); bit 4 (B) of
; the pushed P tells a BRK from the frame interrupt. It ends with RTI.
irq     jmp (CART_IRQ)

; ---- NMI: nothing on this console raises one ----
nmi     rti

; ---- clearvram: writes 0 to all 16 KB of video memory. Uses A, X, Y. ----
clearvram
        #vdpwaddr $0000
        lda #0
        tax
        ldy #$40                ; 64 pages of 256 bytes
-       sta VDP_DATA_W
        inx
        bne -
        dey
        bne -
        rts

; Register values left for the cartridge, R0 first: graphics I, display and frame interrupt
; off, 8x8 sprites, white on black. Tables (matching BOOT_NAMES and the rest in zenbo.inc):
; names $1800, colours $2000, patterns $0000, sprite attributes $1B00, sprite patterns $3800.
vdpdefaults
        .byte $00, $80, BOOT_NAMES / $400, BOOT_COLOURS / $40, BOOT_PATTERNS / $800
        .byte BOOT_SPRATTR / $80, BOOT_SPRPAT / $800, $F1

        .cerror * > BOOT_FONT, "boot code runs into the font"
        .fill BOOT_FONT - *, $FF

; ---- The font: ASCII $20..$5F, 8 bytes each ----
font
        ; $20 space
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        ; $21 !
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00000000
        .byte %00010000
        .byte %00000000
        ; $22 "
        .byte %00101000
        .byte %00101000
        .byte %00101000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        ; $23 #
        .byte %00101000
        .byte %00101000
        .byte %01111100
        .byte %00101000
        .byte %01111100
        .byte %00101000
        .byte %00101000
        .byte %00000000
        ; $24 $
        .byte %00010000
        .byte %00111100
        .byte %01010000
        .byte %00111000
        .byte %00010100
        .byte %01111000
        .byte %00010000
        .byte %00000000
        ; $25 %
        .byte %01100000
        .byte %01100100
        .byte %00001000
        .byte %00010000
        .byte %00100000
        .byte %01001100
        .byte %00001100
        .byte %00000000
        ; $26 &
        .byte %00110000
        .byte %01001000
        .byte %01010000
        .byte %00100000
        .byte %01010100
        .byte %01001000
        .byte %00110100
        .byte %00000000
        ; $27 '
        .byte %00010000
        .byte %00010000
        .byte %00100000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        ; $28 (
        .byte %00001000
        .byte %00010000
        .byte %00100000
        .byte %00100000
        .byte %00100000
        .byte %00010000
        .byte %00001000
        .byte %00000000
        ; $29 )
        .byte %00100000
        .byte %00010000
        .byte %00001000
        .byte %00001000
        .byte %00001000
        .byte %00010000
        .byte %00100000
        .byte %00000000
        ; $2A *
        .byte %00000000
        .byte %00010000
        .byte %01010100
        .byte %00111000
        .byte %01010100
        .byte %00010000
        .byte %00000000
        .byte %00000000
        ; $2B +
        .byte %00000000
        .byte %00010000
        .byte %00010000
        .byte %01111100
        .byte %00010000
        .byte %00010000
        .byte %00000000
        .byte %00000000
        ; $2C ,
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00110000
        .byte %00010000
        .byte %00100000
        .byte %00000000
        ; $2D -
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %01111100
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        ; $2E .
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00110000
        .byte %00110000
        .byte %00000000
        ; $2F /
        .byte %00000000
        .byte %00000100
        .byte %00001000
        .byte %00010000
        .byte %00100000
        .byte %01000000
        .byte %00000000
        .byte %00000000
        ; $30 0
        .byte %00111000
        .byte %01000100
        .byte %01001100
        .byte %01010100
        .byte %01100100
        .byte %01000100
        .byte %00111000
        .byte %00000000
        ; $31 1
        .byte %00010000
        .byte %00110000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00111000
        .byte %00000000
        ; $32 2
        .byte %00111000
        .byte %01000100
        .byte %00000100
        .byte %00011000
        .byte %00100000
        .byte %01000000
        .byte %01111100
        .byte %00000000
        ; $33 3
        .byte %01111100
        .byte %00001000
        .byte %00010000
        .byte %00001000
        .byte %00000100
        .byte %01000100
        .byte %00111000
        .byte %00000000
        ; $34 4
        .byte %00001000
        .byte %00011000
        .byte %00101000
        .byte %01001000
        .byte %01111100
        .byte %00001000
        .byte %00001000
        .byte %00000000
        ; $35 5
        .byte %01111100
        .byte %01000000
        .byte %01111000
        .byte %00000100
        .byte %00000100
        .byte %01000100
        .byte %00111000
        .byte %00000000
        ; $36 6
        .byte %00011000
        .byte %00100000
        .byte %01000000
        .byte %01111000
        .byte %01000100
        .byte %01000100
        .byte %00111000
        .byte %00000000
        ; $37 7
        .byte %01111100
        .byte %00000100
        .byte %00001000
        .byte %00010000
        .byte %00100000
        .byte %00100000
        .byte %00100000
        .byte %00000000
        ; $38 8
        .byte %00111000
        .byte %01000100
        .byte %01000100
        .byte %00111000
        .byte %01000100
        .byte %01000100
        .byte %00111000
        .byte %00000000
        ; $39 9
        .byte %00111000
        .byte %01000100
        .byte %01000100
        .byte %00111100
        .byte %00000100
        .byte %00001000
        .byte %00110000
        .byte %00000000
        ; $3A :
        .byte %00000000
        .byte %00110000
        .byte %00110000
        .byte %00000000
        .byte %00110000
        .byte %00110000
        .byte %00000000
        .byte %00000000
        ; $3B semicolon
        .byte %00000000
        .byte %00110000
        .byte %00110000
        .byte %00000000
        .byte %00110000
        .byte %00010000
        .byte %00100000
        .byte %00000000
        ; $3C <
        .byte %00001000
        .byte %00010000
        .byte %00100000
        .byte %01000000
        .byte %00100000
        .byte %00010000
        .byte %00001000
        .byte %00000000
        ; $3D =
        .byte %00000000
        .byte %00000000
        .byte %01111100
        .byte %00000000
        .byte %01111100
        .byte %00000000
        .byte %00000000
        .byte %00000000
        ; $3E >
        .byte %00100000
        .byte %00010000
        .byte %00001000
        .byte %00000100
        .byte %00001000
        .byte %00010000
        .byte %00100000
        .byte %00000000
        ; $3F ?
        .byte %00111000
        .byte %01000100
        .byte %00000100
        .byte %00001000
        .byte %00010000
        .byte %00000000
        .byte %00010000
        .byte %00000000
        ; $40 @
        .byte %00111000
        .byte %01000100
        .byte %01011100
        .byte %01010100
        .byte %01011100
        .byte %01000000
        .byte %00111100
        .byte %00000000
        ; $41 A
        .byte %00111000
        .byte %01000100
        .byte %01000100
        .byte %01111100
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %00000000
        ; $42 B
        .byte %01111000
        .byte %01000100
        .byte %01000100
        .byte %01111000
        .byte %01000100
        .byte %01000100
        .byte %01111000
        .byte %00000000
        ; $43 C
        .byte %00111000
        .byte %01000100
        .byte %01000000
        .byte %01000000
        .byte %01000000
        .byte %01000100
        .byte %00111000
        .byte %00000000
        ; $44 D
        .byte %01110000
        .byte %01001000
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01001000
        .byte %01110000
        .byte %00000000
        ; $45 E
        .byte %01111100
        .byte %01000000
        .byte %01000000
        .byte %01111000
        .byte %01000000
        .byte %01000000
        .byte %01111100
        .byte %00000000
        ; $46 F
        .byte %01111100
        .byte %01000000
        .byte %01000000
        .byte %01111000
        .byte %01000000
        .byte %01000000
        .byte %01000000
        .byte %00000000
        ; $47 G
        .byte %00111000
        .byte %01000100
        .byte %01000000
        .byte %01011100
        .byte %01000100
        .byte %01000100
        .byte %00111100
        .byte %00000000
        ; $48 H
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01111100
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %00000000
        ; $49 I
        .byte %00111000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00111000
        .byte %00000000
        ; $4A J
        .byte %00011100
        .byte %00001000
        .byte %00001000
        .byte %00001000
        .byte %00001000
        .byte %01001000
        .byte %00110000
        .byte %00000000
        ; $4B K
        .byte %01000100
        .byte %01001000
        .byte %01010000
        .byte %01100000
        .byte %01010000
        .byte %01001000
        .byte %01000100
        .byte %00000000
        ; $4C L
        .byte %01000000
        .byte %01000000
        .byte %01000000
        .byte %01000000
        .byte %01000000
        .byte %01000000
        .byte %01111100
        .byte %00000000
        ; $4D M
        .byte %01000100
        .byte %01101100
        .byte %01010100
        .byte %01010100
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %00000000
        ; $4E N
        .byte %01000100
        .byte %01000100
        .byte %01100100
        .byte %01010100
        .byte %01001100
        .byte %01000100
        .byte %01000100
        .byte %00000000
        ; $4F O
        .byte %00111000
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %00111000
        .byte %00000000
        ; $50 P
        .byte %01111000
        .byte %01000100
        .byte %01000100
        .byte %01111000
        .byte %01000000
        .byte %01000000
        .byte %01000000
        .byte %00000000
        ; $51 Q
        .byte %00111000
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01010100
        .byte %01001000
        .byte %00110100
        .byte %00000000
        ; $52 R
        .byte %01111000
        .byte %01000100
        .byte %01000100
        .byte %01111000
        .byte %01010000
        .byte %01001000
        .byte %01000100
        .byte %00000000
        ; $53 S
        .byte %00111100
        .byte %01000000
        .byte %01000000
        .byte %00111000
        .byte %00000100
        .byte %00000100
        .byte %01111000
        .byte %00000000
        ; $54 T
        .byte %01111100
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00000000
        ; $55 U
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %00111000
        .byte %00000000
        ; $56 V
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %00101000
        .byte %00010000
        .byte %00000000
        ; $57 W
        .byte %01000100
        .byte %01000100
        .byte %01000100
        .byte %01010100
        .byte %01010100
        .byte %01010100
        .byte %00101000
        .byte %00000000
        ; $58 X
        .byte %01000100
        .byte %01000100
        .byte %00101000
        .byte %00010000
        .byte %00101000
        .byte %01000100
        .byte %01000100
        .byte %00000000
        ; $59 Y
        .byte %01000100
        .byte %01000100
        .byte %00101000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00010000
        .byte %00000000
        ; $5A Z
        .byte %01111100
        .byte %00000100
        .byte %00001000
        .byte %00010000
        .byte %00100000
        .byte %01000000
        .byte %01111100
        .byte %00000000
        ; $5B [
        .byte %00111000
        .byte %00100000
        .byte %00100000
        .byte %00100000
        .byte %00100000
        .byte %00100000
        .byte %00111000
        .byte %00000000
        ; $5C backslash
        .byte %00000000
        .byte %01000000
        .byte %00100000
        .byte %00010000
        .byte %00001000
        .byte %00000100
        .byte %00000000
        .byte %00000000
        ; $5D ]
        .byte %00111000
        .byte %00001000
        .byte %00001000
        .byte %00001000
        .byte %00001000
        .byte %00001000
        .byte %00111000
        .byte %00000000
        ; $5E ^
        .byte %00010000
        .byte %00101000
        .byte %01000100
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        ; $5F _
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %00000000
        .byte %01111100
        .byte %00000000
        .cerror * != BOOT_FONT + 512, "the font must be 64 characters of 8 bytes"

; ---- No cartridge: a text screen, then idle ----
nocart  ; Which screen: an image leaves some byte of $4000-$BFFF other than $FF.
        lda #<CART_HIGH
        sta src
        lda #>CART_HIGH
        sta src+1
        ldy #0
        ldx #$80                ; 128 pages: $4000-$BFFF
-       lda (src),y
        cmp #$FF
        bne +
        iny
        bne -
        inc src+1
        dex
        bne -
        lda #ncempty - ncmsgs   ; nothing there
        .byte $2C               ; bit abs: skips the next load
+       lda #ncnoentry - ncmsgs ; code, but no entry words
        pha
        ; Text mode, display still off while the tables are filled.
        #vdpreg 1, $90
        #vdpreg 2, NC_NAMES / $400
        #vdpreg 4, NC_PATTERNS / $800
        #vdpreg 7, NC_COLOURS
        ; The font, at the patterns of character codes $20..$5F.
        #vdpwaddr NC_PATTERNS + $20 * 8
        lda #<BOOT_FONT
        sta src
        lda #>BOOT_FONT
        sta src+1
        ldx #2                  ; 512 bytes
        ldy #0
-       lda (src),y
        sta VDP_DATA_W
        iny
        bne -
        inc src+1
        dex
        bne -
        ; The frame's block: all six shown pixels of all eight rows set.
        #vdpwaddr NC_PATTERNS + NCBLOCK * 8
        lda #$FC
        ldx #8
-       sta VDP_DATA_W
        dex
        bne -
        ; Every cell a space, then the messages.
        #vdpwaddr NC_NAMES
        lda #' '
        ldx #<960
        ldy #>960 + 1
-       sta VDP_DATA_W
        dex
        bne -
        dey
        bne -
        jsr ncframe
        pla
        tax
        jsr ncprint
        #vdpreg 1, $D0          ; text mode, display on, frame interrupt off
idle    jmp idle                ; the reset key restarts the console

; ---- ncframe: a frame of solid blocks (character NCBLOCK) around the message box (rows 7..16, columns 3..36) ----
NCTOP   = 7
NCBOT   = 16
NCLEFT  = 3
NCRIGHT = 36
ncframe ldy #NCTOP
        jsr ncrule
        ldy #NCBOT
        jsr ncrule
        ldy #NCTOP + 1
-       tya
        pha
        ldx #NCLEFT
        jsr ncaddr
        lda #NCBLOCK
        sta VDP_DATA_W
        pla
        pha
        tay
        ldx #NCRIGHT
        jsr ncaddr
        lda #NCBLOCK
        sta VDP_DATA_W
        pla
        tay
        iny
        cpy #NCBOT
        bne -
        rts

; ncrule: row Y, columns NCLEFT..NCRIGHT, filled with blocks.
ncrule  ldx #NCLEFT
        jsr ncaddr
        lda #NCBLOCK
        ldx #NCRIGHT - NCLEFT + 1
-       sta VDP_DATA_W
        dex
        bne -
        rts

; ncaddr: sets the VDP write address to the name of column X, row Y (text mode: 40 a row).
ncaddr  lda #0
        sta cnt+1
        tya
        asl a                   ; row x 8 (fits a byte: rows < 24)
        asl a
        asl a
        sta cnt
        asl a                   ; row x 32, 16 bits
        rol cnt+1
        asl a
        rol cnt+1
        clc
        adc cnt                 ; row x 40
        bcc +
        inc cnt+1
+       sta cnt
        txa
        clc
        adc cnt
        sta VDP_CTRL
        lda cnt+1
        adc #>(VDP_WRITE << 8 | NC_NAMES)
        sta VDP_CTRL
        rts

; ncprint: the message list from offset X of ncmsgs. Each entry: column, row, text, 0; a
; column of $FF ends the list.
ncprint lda ncmsgs,x
        cmp #$FF
        beq ++
        ldy ncmsgs+1,x
        txa
        pha
        lda ncmsgs,x
        tax
        jsr ncaddr
        pla
        tax
        inx
        inx
-       lda ncmsgs,x
        beq +
        sta VDP_DATA_W
        inx
        bne -
+       inx
        bne ncprint
+       rts

; ncline: one centred message line.
ncline  .macro row, txt
        .byte (40 - len(\txt)) / 2, \row
        .text \txt, 0
        .endm

ncmsgs
ncempty #ncline 10, "NO CARTRIDGE"
        #ncline 12, "LOAD A CARTRIDGE IMAGE"
        #ncline 13, "(CART.ROM UNLESS NAMED)"
        #ncline 14, "AND START AGAIN"
        #ncline 21, "ZENBO BOOT ROM"
        .byte $FF
ncnoentry
        #ncline 10, "CARTRIDGE WITHOUT ENTRY WORDS"
        #ncline 12, "IT HOLDS CODE, BUT THE WORD"
        #ncline 13, "AT $BFFC READS $FFFF:"
        #ncline 14, "PUT ITS START ADDRESS THERE"
        #ncline 21, "ZENBO BOOT ROM"
        .byte $FF
        .cerror * - ncmsgs > 256, "ncprint reaches the messages with an 8-bit offset"


        .fill $FFFA - *, $FF
        .word nmi, reset, irq
