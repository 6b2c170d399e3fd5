; Page 3, graphics I: 32 x 24 tiles, 256 patterns, one colour pair for each group of 8
; patterns. It shows the 16 colours as outlined swatches and three bands of patterned tiles.

GF_SWATCH   = $60       ; swatch of colour c: names GF_SWATCH + 8c .. + 3 (groups 12..27)

gfx1_colours
        .byte $74                                       ; frame
        .byte $E6                                       ; bricks: grey mortar, red
        .byte $74                                       ; waves: cyan on dark blue
        .byte $3C                                       ; checks and diamonds: greens
        .fill 8, $F4                                    ; text
        .byte $F0, $F1, $F2, $F3, $F4, $F5, $F6, $F7    ; swatches: white outline,
        .byte $F8, $F9, $FA, $FB, $FC, $FD, $FE, $FF    ; colour c inside
        .fill 4, $F4

; The four corners of a 2 x 2 swatch outline.
swatch_tiles
        .byte $FF, $80, $80, $80, $80, $80, $80, $80
        .byte $FF, $01, $01, $01, $01, $01, $01, $01
        .byte $80, $80, $80, $80, $80, $80, $80, $FF
        .byte $01, $01, $01, $01, $01, $01, $01, $FF

draw_gfx1 #setregs regs_g1
        jsr g1_base
        #vcopyto G1_COLOURS, gfx1_colours, 32
        #vcopyto G1_PATTERNS + T_BRICK * 8, scenery_group1, 8
        #vcopyto G1_PATTERNS + T_WAVE * 8, scenery_group2, 8
        #vcopyto G1_PATTERNS + T_CHECK * 8, scenery_group3, 16
        ; swatch corners for each of the 16 colour groups
        lda #0
        sta tmp3
-       lda tmp3                ; pattern address (GF_SWATCH + 8c) x 8 = $300 + 64c
        lsr a
        lsr a
        clc
        adc #>(G1_PATTERNS + GF_SWATCH * 8)
        tax
        lda tmp3
        and #3
        lsr a                   ; (c mod 4) x 64: the two bits rotated to the top
        ror a
        ror a
        jsr vwaddr
        #vcopyhere swatch_tiles, 32
        inc tmp3
        lda tmp3
        cmp #16
        bne -
        ; the swatches: colours 0..7 on rows 7-8, 8..15 on rows 11-12, 3 columns apart
        lda #0
        sta tmp3
_swatch lda tmp3
        and #7
        sta tmp
        asl a
        adc tmp                 ; 3 x (c mod 8)
        adc #5                  ; first column
        sta tmp4
        lda tmp3
        cmp #8
        lda #7
        bcc +
        lda #11
+       sta tmp2                ; top row
        jsr gf_cell             ; write address of (tmp4, tmp2)
        lda tmp3
        asl a
        asl a
        asl a
        adc #GF_SWATCH
        sta tmp
        sta VDP_DATA_W          ; top left
        inc tmp
        lda tmp
        sta VDP_DATA_W          ; top right
        inc tmp2
        jsr gf_cell
        inc tmp
        lda tmp
        sta VDP_DATA_W          ; bottom left
        inc tmp
        lda tmp
        sta VDP_DATA_W          ; bottom right
        inc tmp3
        lda tmp3
        cmp #16
        bne _swatch
        ; bands of patterned tiles
        #vfillto g1at(1, 15), T_BRICK, 30
        #vfillto g1at(1, 16), T_BRICK, 30
        #vfillto g1at(1, 17), T_WAVE, 30
        #vfillto g1at(1, 18), T_WAVE, 30
        #vdpwaddr g1at(1, 19)
        jsr gf_checks
        #vdpwaddr g1at(1, 20)
        jsr gf_checks
        #print gfx1_texts, 0
        jmp page_done

; gf_checks: 30 tiles, T_CHECK and T_DIAM by turns (the row below starts the other way).
gf_checks
        ldx #30
-       txa
        eor tmp
        and #1
        ora #T_CHECK
        sta VDP_DATA_W
        dex
        bne -
        inc tmp
        rts

; gf_cell: write address of the name at column tmp4, row tmp2.
gf_cell lda tmp2
        lsr a
        lsr a
        lsr a
        clc
        adc #>G1_NAMES
        tax
        lda tmp2
        asl a
        asl a
        asl a
        asl a
        asl a
        clc
        adc tmp4
        jmp vwaddr

gfx1_texts
        #g1header PG_GFX1
        #text g1at(1, 3), "32 X 24 TILES OF 8 X 8 PIXELS,"
        #text g1at(1, 4), "256 PATTERNS, ONE COLOUR PAIR"
        #text g1at(1, 5), "FOR EACH GROUP OF 8 PATTERNS"
        #text g1at(5, 9), "0  1  2  3  4  5  6  7"
        #text g1at(5, 13), "8  9  10 11 12 13 14 15"
        #textend
