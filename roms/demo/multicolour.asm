; Page 5, multicolour: 64 x 48 blocks of 4 x 4 pixels, each block any of the 16 colours.
; Blocks (bx, by) with 6 <= by < 32 show a plasma of three sine waves with "MULTI" and
; "COLOUR" in big white letters on a black panel; below a black gap, 16 bars show the palette,
; colour 0 (transparent: the black backdrop) on the left.
;
; The name table holds (row / 4) x 32 + column on each row, so names 0..191 each cover a
; column of 2 x 8 blocks: the colours of blocks (bx, by) and (bx + 1, by) are the two nibbles
; of pattern byte ((by / 8) x 32 + bx / 2) x 8 + (by mod 8).
;
; Multicolour has no characters, so the header (row 1) and the footer (row 22) are shown in
; graphics I: the frame interrupt (mc_split) changes the mode and the pattern table at rows 2
; and 21, which are black both ways. In graphics I the patterns come from MCG_PATTERNS, which
; holds the font at names $20..$5F and nothing at the block names of rows 0..2 and 21..23.

MC_TEXTROWS = 32        ; block rows that BUF maps (8 bytes a row, a bit a block)
MC_TOP      = 6         ; block rows 0..5 and from MC_BOTTOM on are black (rows 0..2, 21..23)
MC_BOTTOM   = 42
MC_PANEL_X0 = 12        ; the black panel behind the letters, in blocks
MC_PANEL_X1 = 50
MC_PANEL_Y0 = 8
MC_PANEL_Y1 = 28
MCG_PATTERNS = $0800    ; the graphics I rows' pattern table

regs_multi
        .byte $00, MC_R1, G1_NAMES / $400, G1_COLOURS / $40
        .byte G1_PATTERNS / $800, SPRATTR / $80, SPRPAT / $800, $01

mc_texts
        #g1header PG_MULTI
        #g1footer
        #textend

; Three waves, summed and divided by 16 to index the ramp.
mc_sx   .byte round(40 + 39 * sin(range(64) * pi / 16))
mc_sy   .byte round(40 + 39 * cos(range(48) * pi / 12))
mc_sd   .byte round(40 + 39 * sin(range(112) * pi / 28))
mc_ramp .byte 4, 5, 7, 15, 7, 5, 4, 6, 8, 9, 11, 10, 9, 8, 6, 4
mc_bit  .byte $80, $40, $20, $10, $08, $04, $02, $01

mc_words
        .byte 17, 10            ; block column and row of the first letter
        .text "MULTI", 0
        .byte 14, 20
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
        ; the graphics I rows: their texts, the font, white on black
        #print mc_texts, 0
        #vcopyto MCG_PATTERNS + $20 * 8, BOOT_FONT, 512
        #vfillto G1_COLOURS, $F1, 32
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
        jsr page_done
        lda #1                  ; from the next frame on, the header and footer show
        sta split
        rts

; mc_colour: A = colour of block (gx, gy). Keeps Y.
mc_colour
        lda gy
        cmp #MC_TOP
        bcc _black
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
        bcc _black              ; the gap
        cmp #MC_BOTTOM
        bcs _black
        lda gx                  ; the bars: colour = column / 4
        lsr a
        lsr a
        rts
_black  lda #1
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

; R1 and R4, in that order or the other.
mc_r1r4 .macro r1, r4
        lda #\r1
        sta VDP_CTRL
        lda #VDP_REG | 1
        sta VDP_CTRL
        lda #\r4
        sta VDP_CTRL
        lda #VDP_REG | 4
        sta VDP_CTRL
        .endm
mc_r4r1 .macro r1, r4
        lda #\r4
        sta VDP_CTRL
        lda #VDP_REG | 4
        sta VDP_CTRL
        lda #\r1
        sta VDP_CTRL
        lda #VDP_REG | 1
        sta VDP_CTRL
        .endm

; Waits n cycles, give or take a few: Y rounds of 1286 cycles, then X rounds of 5.
mc_wait .macro n
        ldy #(\n - 10) / 1286
-       ldx #0
-       dex
        bne -
        dey
        bne --
        ldx #(\n - 2 - 1286 * ((\n - 10) / 1286)) / 5
-       dex
        bne -
        .endm

; ---- mc_split: called by the frame interrupt on the multicolour page. Line Y is drawn
; 15424 + 128 Y cycles after the frame interrupt at the console's standard timing. Graphics I
; from the start of the frame (the header on row 1), multicolour from the middle of row 2,
; graphics I again from the middle of row 21 (the footer on row 22). Each change writes R1
; and R4 in the order that leaves the line between the two writes black: the block names of
; rows 2 and 21 have blank patterns in MCG_PATTERNS. Keeps Y. ----
MC_R1       = $80 | R1_ENABLE | R1_IRQ | R1_M2
MCG_R1      = $80 | R1_ENABLE | R1_IRQ
MC_LINE     = 15424             ; cycles from the frame interrupt to line 0
MC_INTO     = 80                ; cycles from the interrupt to the first change
MC_STEP     = 24                ; cycles a change takes
MC_TOPCUT   = MC_LINE + 20 * 128 - 64   ; between lines 19 and 20
MC_BOTCUT   = MC_LINE + 172 * 128 - 64  ; between lines 171 and 172

mc_split
        tya
        pha
        #mc_r1r4 MCG_R1, MCG_PATTERNS / $800
        #mc_wait MC_TOPCUT - MC_INTO - MC_STEP
        #mc_r1r4 MC_R1, G1_PATTERNS / $800
        #mc_wait MC_BOTCUT - MC_TOPCUT - MC_STEP
        #mc_r4r1 MCG_R1, MCG_PATTERNS / $800
        pla
        tay
        rts
