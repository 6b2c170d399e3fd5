; Page 1, the title: "ZENBO" in big letters drawn from the boot ROM font, one tile a font
; pixel, in a rainbow from top to bottom with a black shadow, and the list of pages with a
; blank line between entries.

TI_TOP      = 3         ; screen row of the big letters' top
TI_BLOCK    = $60       ; block tile of letter row r: TI_BLOCK + 8r (colour groups 12..18)
TI_SHADOW   = $98       ; shadow tile (colour group 19)

; Registers: graphics I, display on, frame interrupt, standard tables, black backdrop.
regs_g1 .byte $00, $80 | R1_ENABLE | R1_IRQ, G1_NAMES / $400, G1_COLOURS / $40
        .byte G1_PATTERNS / $800, SPRATTR / $80, SPRPAT / $800, $01

; Colour table: one byte per group of 8 names, foreground in the high nibble.
title_colours
        .byte $74, $F4, $F4, $F4                        ; frame, unused
        .fill 8, $F4                                    ; text: white on dark blue
        .byte $84, $94, $B4, $A4, $34, $74, $54         ; letter rows: the rainbow
        .byte $14                                       ; shadow: black
        .fill 8, $B4                                    ; highlighted text: yellow
        .fill 4, $F4

draw_title
        #setregs regs_g1
        jsr g1_base
        #vcopyto G1_COLOURS, title_colours, 32
        ; Block tiles: solid.
        ldx #8                  ; seven letter rows and the shadow
        lda #<(G1_PATTERNS + TI_BLOCK * 8)
        sta ptr2
        lda #>(G1_PATTERNS + TI_BLOCK * 8)
        sta ptr2+1
-       lda ptr2
        stx tmp
        ldx ptr2+1
        jsr vwaddr
        #vcopyhere block_tile, 8
        ldx tmp
        lda ptr2
        clc
        adc #8 * 8              ; the next colour group
        sta ptr2
        bcc +
        inc ptr2+1
+       dex
        bne -
        jsr ti_letters
        #print title_texts, 0
        #print title_bright, $80
        jmp page_done

block_tile
        .fill 8, $FF

title_texts
        #g1header PG_TITLE
        #text g1at(3, 14), format("%d %-12s%d %s", 1, page_names[0], 5, page_names[4])
        #text g1at(3, 16), format("%d %-12s%d %s", 2, page_names[1], 6, page_names[5])
        #text g1at(3, 18), format("%d %-12s%d %s", 3, page_names[2], 7, page_names[6])
        #text g1at(3, 20), format("%d %s", 4, page_names[3])
        #textend
title_bright
        #g1centre 12, "THE ZENBO CONSOLE DEMO"
        #textend

ti_word .text "ZENBO"

; ---- ti_letters: the five big letters. BUF holds a 32 x 8 map of cells (1 = font pixel),
; built first so that each cell's shadow (the pixel up and to the left) can be looked up. ----
ti_letters
        ldx #0
        txa
-       sta BUF,x
        inx
        bne -
        ; letter i, font row r, pixel p (bits 6..2) -> BUF[r * 32 + 6i + p]
        lda #0
        sta tmp3                ; letter
_letter ldx tmp3
        lda ti_word,x
        jsr fontptr
        lda tmp3                ; 6 x letter
        asl a
        adc tmp3
        asl a
        sta tmp4                ; column of the letter's left pixel
        ldy #0                  ; font row
_row    lda (ptr2),y
        asl a                   ; bit 6 to bit 7
        sta pat
        tya
        asl a
        asl a
        asl a
        asl a
        asl a
        ora tmp4
        tax                     ; BUF index of the row's first pixel
        lda #5
        sta tmp
_pixel  asl pat
        bcc +
        lda #1
        sta BUF,x
+       inx
        dec tmp
        bne _pixel
        iny
        cpy #7
        bne _row
        inc tmp3
        lda tmp3
        cmp #len("ZENBO")
        bne _letter
        ; Out to the name table: 8 rows of 30 cells from column 1.
        lda #0
        sta tmp3                ; row
_out    lda tmp3
        asl a
        asl a
        asl a
        asl a
        asl a
        sta tmp4                ; BUF index of the row
        adc #<g1at(1, TI_TOP)   ; the carry is clear: tmp4 < 256
        pha
        lda #>g1at(1, TI_TOP)
        adc #0
        tax
        pla
        jsr vwaddr
        ; the tile of this row: TI_BLOCK + 8 x row
        lda tmp3
        asl a
        asl a
        asl a
        adc #TI_BLOCK
        sta tmp2
        ldx tmp4
        ldy #30
_cell   lda BUF,x
        beq +
        lda tmp2                ; font pixel: block
        bne _put
+       lda tmp3                ; shadow where the pixel up and to the left is set
        beq _put                ; (A = 0 on the top row: blank)
        txa
        and #31
        beq _blank
        lda BUF-33,x
        beq _put
        lda #TI_SHADOW
        bne _put
_blank  lda #0
_put    sta VDP_DATA_W
        inx
        dey
        bne _cell
        inc tmp3
        lda tmp3
        cmp #8
        bne _out
        rts
