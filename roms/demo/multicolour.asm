; Page 5, multicolour: 64 x 48 blocks of 4 x 4 pixels, each block any of the 16 colours.
; Blocks (bx, by) with by < 32 show a plasma of three sine waves with "MULTI" and "COLOUR"
; in big white letters on a black panel; below a black gap, 16 bars show the palette,
; colour 0 (transparent: the black backdrop) on the left.
;
; The name table holds (row / 4) x 32 + column on each row, so names 0..191 each cover a
; column of 2 x 8 blocks: the colours of blocks (bx, by) and (bx + 1, by) are the two nibbles
; of pattern byte ((by / 8) x 32 + bx / 2) x 8 + (by mod 8).

MC_TEXTROWS = 32        ; block rows that BUF maps (8 bytes a row, a bit a block)
MC_PANEL_X0 = 12        ; the black panel behind the letters, in blocks
MC_PANEL_X1 = 50
MC_PANEL_Y0 = 3
MC_PANEL_Y1 = 26

regs_multi
        .byte $00, $80 | R1_ENABLE | R1_IRQ | R1_M2, G1_NAMES / $400, $00
        .byte G1_PATTERNS / $800, SPRATTR / $80, SPRPAT / $800, $01

; Three waves, summed and divided by 16 to index the ramp.
mc_sx   .byte round(40 + 39 * sin(range(64) * pi / 16))
mc_sy   .byte round(40 + 39 * cos(range(48) * pi / 12))
mc_sd   .byte round(40 + 39 * sin(range(112) * pi / 28))
mc_ramp .byte 4, 5, 7, 15, 7, 5, 4, 6, 8, 9, 11, 10, 9, 8, 6, 4
mc_bit  .byte $80, $40, $20, $10, $08, $04, $02, $01

mc_words
        .byte 17, 6             ; block column and row of the first letter
        .text "MULTI", 0
        .byte 14, 17
        .text "COLOUR", 0
        .byte $FF

draw_multi
        #setregs regs_multi
        jsr vclear
        ; name table: row r holds (r / 4) x 32 + column
        #vdpwaddr G1_NAMES
        lda #0
        sta tmp                 ; row
-       lda tmp
        lsr a
        lsr a
        asl a
        asl a
        asl a
        asl a
        asl a
        ldx #32
-       sta VDP_DATA_W
        clc
        adc #1
        dex
        bne -
        inc tmp
        lda tmp
        cmp #24
        bne --
        jsr mc_letters
        ; the blocks: pattern bytes in VRAM order (band of 8 block rows, column pair, row)
        #vdpwaddr G1_PATTERNS
        lda #0
        sta tmp3                ; first block row of the band
_band   lda #0
        sta gx
_pair   lda tmp3
        sta gy
        ldy #8
_row    jsr mc_colour           ; left block: high nibble
        asl a
        asl a
        asl a
        asl a
        sta pat
        inc gx
        jsr mc_colour
        ora pat
        sta VDP_DATA_W
        dec gx
        inc gy
        dey
        bne _row
        inc gx
        inc gx
        lda gx
        cmp #64
        bne _pair
        lda tmp3
        clc
        adc #8
        sta tmp3
        cmp #48
        bne _band
        jmp page_done

; mc_colour: A = colour of block (gx, gy). Keeps Y.
mc_colour
        lda gy
        cmp #MC_TEXTROWS
        bcs _lower
        jsr mc_test             ; a letter?
        beq +
        lda #15
        rts
+       lda gx                  ; the black panel behind the letters
        cmp #MC_PANEL_X0
        bcc _plasma
        cmp #MC_PANEL_X1 + 1
        bcs _plasma
        lda gy
        cmp #MC_PANEL_Y0
        bcc _plasma
        cmp #MC_PANEL_Y1 + 1
        bcs _plasma
        lda #1
        rts
_plasma ldx gx
        lda mc_sx,x
        ldx gy
        clc
        adc mc_sy,x
        sta tmp
        lda gx
        clc
        adc gy
        tax
        lda mc_sd,x
        clc
        adc tmp
        lsr a
        lsr a
        lsr a
        lsr a
        tax
        lda mc_ramp,x
        rts
_lower  cmp #MC_TEXTROWS + 2
        bcs +
        lda #1                  ; the black gap
        rts
+       lda gx                  ; the bars: colour = column / 4
        lsr a
        lsr a
        rts

; mc_test: Z clear when BUF has the bit of block (gx, gy), gy < 32.
mc_test lda gy
        asl a
        asl a
        asl a
        sta tmp2
        lda gx
        lsr a
        lsr a
        lsr a
        ora tmp2
        tax
        lda gx
        and #7
        sty tmp4
        tay
        lda BUF,x
        and mc_bit,y
        ldy tmp4
        cmp #0
        rts

; mc_letters: clears BUF and sets the bits of the big letters of mc_words.
mc_letters
        ldx #0
        txa
-       sta BUF,x
        inx
        bne -
        stx ptr                 ; ptr = offset in mc_words
_word   ldx ptr
        lda mc_words,x
        cmp #$FF
        beq _done
        sta gx
        lda mc_words+1,x
        sta gy
        inx
        inx
_letter stx ptr
        lda mc_words,x
        beq _endword
        jsr fontptr
        ldy #0                  ; font row
_frow   lda (ptr2),y
        asl a                   ; bits 6..2 to 7..3
        sta pat
        lda gx
        sta tmp3
        lda #5
        sta ptr+1               ; pixels left in the row
_fpix   asl pat
        bcc +
        sty tmp4
        lda gy                  ; set bit (tmp3, gy + row)
        sta tmp
        tya
        clc
        adc tmp
        asl a
        asl a
        asl a
        sta tmp
        lda tmp3
        lsr a
        lsr a
        lsr a
        ora tmp
        tax
        lda tmp3
        and #7
        tay
        lda BUF,x
        ora mc_bit,y
        sta BUF,x
        ldy tmp4
+       inc tmp3
        dec ptr+1
        bne _fpix
        iny
        cpy #7
        bne _frow
        lda gx                  ; the next letter, 6 blocks on
        clc
        adc #6
        sta gx
        ldx ptr
        inx
        bne _letter
_endword
        inx
        stx ptr
        jmp _word
_done   rts
