; Page 2, text mode: 40 x 24 characters of 6 x 8 pixels in the two colours of R7, green on
; black like a terminal, framed by a double line; it shows the whole boot ROM font and a line
; editor: typed keys appear after the blinking ">" cursor, BACKSPACE takes the last one back
; and RETURN enters the line, which moves up with the two entered before it. On an empty line
; RETURN and BACKSPACE lead to the next and previous page as elsewhere. Every text ends by
; column 37, one clear of the frame.

TX_LAST     = 37        ; the last column that text uses
ED_ROW      = 20        ; the edited line's row; the entered lines are on the three above
ED_COL      = 3         ; its first character's column, after the ">"
EDMAX       = TX_LAST - ED_COL ; characters a line takes: the cursor stays in column 37
HIST_LEN    = TX_LAST - 2 + 1  ; an entered line as shown: ">", the text, spaces to column 37
ED_RETURN   = 1         ; edarm: RETURN pressed on an empty line
ED_BKSP     = 2         ; edarm: BACKSPACE pressed on an empty line
ED_BLINK    = $10       ; the frame-count bit that shows the cursor (about three times a second)

regs_text
        .byte $00, $80 | R1_ENABLE | R1_IRQ | R1_M1, TX_NAMES / $400, $00
        .byte TX_PATTERNS / $800, SPRATTR / $80, SPRPAT / $800, $31

draw_text #setregs regs_text
        jsr vclear
        #vcopyto TX_PATTERNS + $20 * 8, BOOT_FONT, 512
        #vcopyto TX_PATTERNS + T_TL * 8, text_frame_tiles, 7 * 8
        #vfillto TX_NAMES, ' ', 960
        ; frame: top and bottom rows, then the sides
        #vdpwaddr txat(0, 0)
        lda #T_TL
        ldx #T_TR
        jsr tx_edge
        #vdpwaddr txat(0, 23)
        lda #T_BL
        ldx #T_BR
        jsr tx_edge
        ; column 39 of row r and column 0 of row r + 1 are neighbours: rows 1..22 need one
        ; address each for the left side, the right side following 39 cells later.
        lda #<txat(0, 1)
        sta ptr2
        lda #>txat(0, 1)
        sta ptr2+1
        ldy #22
-       lda ptr2
        ldx ptr2+1
        jsr vwaddr
        lda #T_V
        sta VDP_DATA_W
        lda ptr2
        clc
        adc #39
        sta ptr2
        bcc +
        inc ptr2+1
+       lda ptr2
        ldx ptr2+1
        jsr vwaddr
        lda #T_V
        sta VDP_DATA_W
        inc ptr2
        bne +
        inc ptr2+1
+       dey
        bne -
        #print text_texts, 0
        jsr ed_start
        ; the font: codes $20..$3F on row 10, $40..$5F on row 11
        #vdpwaddr txat(4, 10)
        lda #$20
        jsr tx_run
        #vdpwaddr txat(4, 11)
        lda #$40
        jsr tx_run
        jmp page_done

; tx_run: 32 consecutive character codes from A on.
tx_run  ldx #32
-       sta VDP_DATA_W
        clc
        adc #1
        dex
        bne -
        rts

; tx_edge: a frame edge row: A (left corner), 38 edge tiles, X (right corner).
tx_edge sta VDP_DATA_W
        lda #T_H
        ldy #38
-       sta VDP_DATA_W
        dey
        bne -
        stx VDP_DATA_W
        rts

; The header and footer of a 40-column text screen, at the graphics I pages' places.
txheader .macro n
        #txtext (40 - len(page_names[\n])) / 2, 1, page_names[\n]
        #txtext TX_LAST - 2, 1, pagenum(\n)
        .endm
; A text list entry at column col of row row, which must end by column 37.
txtext  .macro col, row, txt
        .cerror \col + len(\txt) - 1 > TX_LAST, "past column 37: ", \txt
        #text txat(\col, \row), \txt
        .endm

text_texts
        #txheader PG_TEXT
        #txtext 2, 3, "40 COLUMNS BY 24 ROWS OF CHARACTERS,"
        #txtext 2, 4, "EACH 6 X 8 PIXELS, IN TWO COLOURS"
        #txtext 2, 5, "FOR THE WHOLE SCREEN (REGISTER 7)."
        #txtext 2, 6, "THIS MODE HAS NO SPRITES."
        #txtext 2, 8, "THE BOOT ROM FONT: ALL 64 CHARACTERS"
        #txtext 2, 13, "THE QUICK BROWN FOX JUMPS OVER THE"
        #txtext 2, 14, "LAZY DOG.  0123456789  +-*/=<>?"
        #txtext 2, 16, "TYPE A LINE, RETURN ENTERS IT:"
        #txtext (40 - len(FOOTER)) / 2, 22, FOOTER
        #textend

; ---- ed_start: an empty line, and the entered lines blank but the last, "READY." ----
ed_start
        lda #0
        sta edlen
        sta edarm
        ldx #3 * HIST_LEN - 1
        lda #' '
-       sta HIST,x
        dex
        bpl -
        ldx #len("READY.") - 1
-       lda ed_ready,x
        sta HIST + 2 * HIST_LEN,x
        dex
        bpl -
        jmp ed_show_hist
ed_ready .text "READY."

; ---- txt_frame: once a frame on the text page: RETURN, BACKSPACE, typed keys, the line ----
txt_frame
        ldx #K7
        lda #KEY_RETURN
        ldy #ED_RETURN
        jsr ed_key
        bcc +
        beq _enter
        jmp next_page
_enter  jsr ed_enter
+       ldx #K13
        lda #KEY_BKSP
        ldy #ED_BKSP
        jsr ed_key
        bcc +
        beq _rubout
        jmp prev_page
_rubout lda edlen
        beq +
        dec edlen
+       jsr ed_typed
        jmp ed_show_line

; ed_key: RETURN or BACKSPACE (X = row index, A = bits, Y = its edarm value), taken only alone.
; Pressed on a line with text: C set and Z set, for the editor. Pressed on an empty line, it is
; armed; let go after that: C set and Z clear, to change the page. Else C clear.
ed_key  stx edkrow
        sta edkbits
        sty edkarm
        jsr key_pressed
        bcc _release
        ldx edkrow
        lda edkbits
        ldy #0                  ; alone now
        jsr only_key
        bcc _no
        lda edlen
        beq _arm
        lda #0                  ; Z set
        sec
        rts
_arm    lda edkarm
        sta edarm
        bne _no
_release
        ldx edkrow
        lda edkbits
        jsr key_released
        bcc _no
        lda edarm
        cmp edkarm
        bne _no
        lda #0
        sta edarm
        ldx edkrow
        lda edkbits
        ldy #4                  ; alone a frame ago
        jsr only_key
        bcc _no
        lda #1                  ; Z clear
        rts
_no     clc
        rts

; ed_typed: a character key pressed alone goes onto the line, while there is room. The keys
; are those of the keyboard page whose label is one character (" A ", " ; "), and SPACE.
ed_typed
        jsr kbd_first
_key    bcs _space
        ldy #7
        lda (ptr),y             ; the label's end mark after one character
        bne _next
        ldy #5
        lda (ptr),y             ; the character
        cmp #' ' + 1
        bcc _next               ; an arrow tile, not a character
        sta tmp3
        ldy #2
        lda (ptr),y
        tax                     ; row index
        iny
        lda (ptr),y             ; bits
        jsr ed_put
_next   jsr kbd_next
        jmp _key
_space  lda #' '
        sta tmp3
        ldx #K11
        lda #$0C                ; SPACE: row 11 bits 2 and 3
        ; fall through

; ed_put: the character tmp3 onto the line when its key (X = row index, A = bits) has just
; been pressed, alone, and the line has room. Keeps ptr.
ed_put  stx edkrow
        sta edkbits
        jsr key_pressed
        bcc +
        ldx edkrow
        lda edkbits
        ldy #0
        jsr only_key
        bcc +
        ldx edlen
        cpx #EDMAX
        bcs +
        lda tmp3
        sta EDLINE,x
        inc edlen
+       rts

; ed_enter: the line moves up into the entered lines, the oldest leaves, the line is empty.
ed_enter
        ldx #0
-       lda HIST + HIST_LEN,x
        sta HIST,x
        inx
        cpx #2 * HIST_LEN
        bne -
        lda #'>'
        sta HIST + 2 * HIST_LEN
        ldx #0
-       lda #' '
        cpx edlen
        bcs +
        lda EDLINE,x
+       sta HIST + 2 * HIST_LEN + 1,x
        inx
        cpx #HIST_LEN - 1
        bne -
        lda #0
        sta edlen
        ; fall through

; ed_show_hist: the three entered lines, on the rows above the edited one.
ed_show_hist
        lda #0
        sta textofs
        #vdpwaddr txat(2, ED_ROW - 3)
        ldx #0
        jsr _line
        #vdpwaddr txat(2, ED_ROW - 2)
        jsr _line
        #vdpwaddr txat(2, ED_ROW - 1)
_line   ldy #HIST_LEN
-       lda HIST,x
        sta VDP_DATA_W
        inx
        dey
        bne -
        rts

; ed_show_line: ">", the line, the cursor when the frame count shows it, spaces to column 37.
ed_show_line
        #vdpwaddr txat(2, ED_ROW)
        lda #'>'
        sta VDP_DATA_W
        ldx #0
-       lda #' '
        cpx edlen
        bcc _char
        bne _put
        lda frames
        and #ED_BLINK
        beq _put
        lda #TX_CURSOR
        bne _put
_char   lda EDLINE,x
_put    sta VDP_DATA_W
        inx
        cpx #EDMAX + 1
        bne -
        rts
