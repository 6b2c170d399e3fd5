; Page 2, text mode: 40 x 24 characters of 6 x 8 pixels in the two colours of R7, green on
; black like a terminal, framed by a double line; it shows the whole boot ROM font.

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
        ; the font: codes $20..$3F on row 10, $40..$5F on row 11
        #vdpwaddr txat(4, 10)
        lda #$20
        jsr tx_run
        #vdpwaddr txat(4, 11)
        lda #$40
        jsr tx_run
        #vdpwaddr txat(3, 17)
        lda #TX_CURSOR
        sta VDP_DATA_W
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

text_texts
        #text txat(15, 1), "TEXT MODE"
        #text txat(35, 1), "2/7"
        #text txat(2, 3), "40 COLUMNS BY 24 ROWS OF CHARACTERS,"
        #text txat(2, 4), "EACH 6 X 8 PIXELS, IN TWO COLOURS FOR"
        #text txat(2, 5), "THE WHOLE SCREEN (VDP REGISTER 7)."
        #text txat(2, 6), "THIS MODE HAS NO SPRITES."
        #text txat(2, 8), "THE BOOT ROM FONT, ALL 64 CHARACTERS:"
        #text txat(2, 13), "THE QUICK BROWN FOX JUMPS OVER THE"
        #text txat(2, 14), "LAZY DOG.  0123456789  +-*/=<>?"
        #text txat(2, 16), "READY."
        #text txat(2, 17), ">"
        #text txat(2, 22), "RETURN: NEXT   BKSP: BACK   1-7: PAGE"
        #textend
