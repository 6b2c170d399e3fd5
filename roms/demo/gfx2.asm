; Page 4, graphics II: every one of the 768 cells has its own pattern, so the screen is a
; 256 x 192 bitmap with two colours for each row of 8 pixels. It shows a zone plate: pixel
; (x, y) is set where bit 9 of (x - 128)^2 + (y - 96)^2 is set, which gives rings that close
; in towards the edges, coloured by their distance from the centre.

GZ_RING     = $02       ; the bit of the squared distance's high byte that draws the rings

regs_gfx2
        .byte R0_M3, $80 | R1_ENABLE | R1_IRQ, G1_NAMES / $400, $FF
        .byte $03, SPRATTR / $80, SPRPAT / $800, $01

; Squares (i - 128)^2, low and high bytes; index x gives (x - 128)^2, index y + 32 gives
; (y - 96)^2.
gz_sqlo .byte <((range(256) - 128) ** 2)
gz_sqhi .byte >((range(256) - 128) ** 2)
; Ring colours by distance (high byte of the squared distance / 16), on black.
gz_ramp .byte $F1, $B1, $A1, $91, $81, $D1, $51, $71

draw_gfx2 #setregs regs_gfx2
        jsr vclear
        ; names 0..255 in each third of the screen
        #vdpwaddr G1_NAMES
        ldy #3
        ldx #0
-       stx VDP_DATA_W
        inx
        bne -
        dey
        bne -
        jsr gz_colours
        jsr display_early       ; the rings appear as they are drawn
        jsr gz_patterns
        jsr gz_labels
        jmp page_done

; gz_row: dylo/dyhi = (gy - 96)^2.
gz_row  lda gy
        clc
        adc #32
        tax
        lda gz_sqlo,x
        sta dylo
        lda gz_sqhi,x
        sta dyhi
        rts

; gz_patterns: the 6144 pattern bytes in VRAM order: cell row, cell column, line in cell.
; gx is the cell's left pixel, gy the line.
gz_patterns
        #vdpwaddr G2_PATTERNS
        lda #0
        sta gy                  ; top line of the cell row
_cellrow
        lda #0
        sta gx
_cell   ldy #8                  ; eight lines
_line   jsr gz_row
        ldx gx
        .rept 8                 ; eight pixels, left to right, into pat
        lda gz_sqlo,x
        clc
        adc dylo
        lda gz_sqhi,x
        adc dyhi
        and #GZ_RING
        cmp #1                  ; C = the ring bit
        rol pat
        inx
        .endrept
        lda pat
        sta VDP_DATA_W
        inc gy
        dey
        bne _line
        lda gy                  ; back to the cell's top line
        sec
        sbc #8
        sta gy
        lda gx
        clc
        adc #8
        sta gx
        bne _cell
        lda gy
        clc
        adc #8
        sta gy
        cmp #192
        bne _cellrow
        rts

; gz_colours: one colour byte for each pattern byte, in the same order, from the distance of
; the byte's left pixel.
gz_colours
        #vdpwaddr G2_COLOURS
        lda #0
        sta gy
_cellrow
        lda #0
        sta gx
_cell   ldy #8
_line   jsr gz_row
        ldx gx
        lda gz_sqlo,x
        clc
        adc dylo
        lda gz_sqhi,x
        adc dyhi
        lsr a
        lsr a
        lsr a
        lsr a
        and #7
        tax
        lda gz_ramp,x
        sta VDP_DATA_W
        inc gy
        dey
        bne _line
        lda gy
        sec
        sbc #8
        sta gy
        lda gx
        clc
        adc #8
        sta gx
        bne _cell
        lda gy
        clc
        adc #8
        sta gy
        cmp #192
        bne _cellrow
        rts

; gz_labels: texts drawn into the bitmap, white on black: each character's 8 font bytes go
; to its cell's pattern and $F1 to the cell's 8 colour bytes.
gz_labels
        lda #<gz_texts
        sta ptr
        lda #>gz_texts
        sta ptr+1
_entry  ldy #1
        lda (ptr),y
        cmp #$FF
        beq _done
        sta cnt+1               ; pattern address of the cell
        dey
        lda (ptr),y
        sta cnt
        ldy #2
_char   lda (ptr),y
        beq _next
        sty tmp
        jsr fontptr
        lda cnt
        ldx cnt+1
        jsr vwaddr
        ldy #0
-       lda (ptr2),y
        sta VDP_DATA_W
        iny
        cpy #8
        bne -
        lda cnt
        pha
        lda cnt+1
        clc
        adc #>(G2_COLOURS - G2_PATTERNS)
        tax
        pla
        jsr vwaddr
        lda #$F1
        ldy #8
-       sta VDP_DATA_W
        jsr vgap                ; the display is on: spaced as the chip needs
        dey
        bne -
        lda cnt                 ; the next cell, 8 bytes on
        clc
        adc #8
        sta cnt
        bcc +
        inc cnt+1
+       ldy tmp
        iny
        bne _char
_next   iny
        tya
        clc
        adc ptr
        sta ptr
        bcc _entry
        inc ptr+1
        jmp _entry
_done   rts

; A text in a black box one cell wider on each side, centred on row row, or from column col.
g2centre .macro row, txt
        #text g2at((32 - len(\txt)) / 2 - 1, \row), " " .. \txt .. " "
        .endm
g2boxed .macro col, row, txt
        #text g2at(\col - 1, \row), " " .. \txt .. " "
        .endm

; The header and footer at the places and in the words of the other pages.
gz_texts
        #g2centre 1, page_names[PG_GFX2]
        #g2boxed 27, 1, pagenum(PG_GFX2)
        #g2centre 19, "256 X 192 PIXELS"
        #g2centre 20, "TWO COLOURS PER 8 X 1"
        #g2centre 22, FOOTER
        #textend
