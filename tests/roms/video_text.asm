; Text mode: 40 x 24 characters of 6 x 8 pixels, white on dark blue (R7 = $F4), with a font of
; its own. Row 0 reads "KESTRIX TEXT MODE"; row 2 is 40 solid cells (bits 1-0 of their rows are
; set too and must not show, so the bar is 240 pixels wide between the side borders); row 4 a
; checkerboard; row 6 cells whose rows set only bits 1-0, which show nothing; row 23 a solid
; cell in each corner column. result = 0 once the display is on.
        .include "zenbo.inc"
        .include "testcart.inc"

NAMES   = $0800         ; R2 = 2
PATTERN = $0000         ; R4 = 0
SOLID   = $5B           ; character codes of the test cells
CHECKER = $5C
HIDDEN  = $5D
SPACE   = $20

; Fills text row \row with the character code \code.
textrow .macro row, code
        #vdpwaddr NAMES + \row * 40
        lda #\code
        ldx #40
        jsr repeat
        .endm

        * = $8000
start   lda #$FF
        sta result
        #vdpreg 1, $90          ; text mode, display off
        #vdpreg 0, $00
        #vdpreg 2, NAMES / $400
        #vdpreg 4, PATTERN / $800
        #vdpreg 7, $F4
        ; Patterns: 2 KB of blank cells, then the font's codes $40-$5F.
        #vdpwaddr PATTERN
        lda #0
        ldx #8
        jsr vramfill
        #vdpwaddr PATTERN + $40 * 8
        #source font, fontend - font
        jsr vramcopy
        ; Names: spaces everywhere, then the test rows.
        #vdpwaddr NAMES
        lda #SPACE
        ldx #4
        jsr vramfill
        #vdpwaddr NAMES
        #source title, titleend - title
        jsr vramcopy
        #textrow 2, SOLID
        #textrow 4, CHECKER
        #textrow 6, HIDDEN
        #vdpwaddr NAMES + 23 * 40
        lda #SOLID
        sta VDP_DATA_W
        #vdpwaddr NAMES + 23 * 40 + 39
        lda #SOLID
        sta VDP_DATA_W
        #vdpreg 1, $D0          ; display on
        lda #0
        sta result
done    jmp done

; Writes A to video memory X times.
repeat  sta VDP_DATA_W
        dex
        bne repeat
        rts

        #vramcode

title   .text "KESTRIX TEXT MODE"
titleend

; The glyph of character code \code, which must come after the previous glyph's.
glyph   .macro code
        .fill font + (\code - $40) * 8 - *, 0
        .endm

; Codes $40-$5F; glyphs are 5 x 7 in bits 7-3, codes without one are blank.
font
        #glyph 'D'
        .byte %11110000, %10001000, %10001000, %10001000, %10001000, %10001000, %11110000, 0
        #glyph 'E'
        .byte %11111000, %10000000, %10000000, %11110000, %10000000, %10000000, %11111000, 0
        #glyph 'I'
        .byte %01110000, %00100000, %00100000, %00100000, %00100000, %00100000, %01110000, 0
        #glyph 'K'
        .byte %10001000, %10010000, %10100000, %11000000, %10100000, %10010000, %10001000, 0
        #glyph 'M'
        .byte %10001000, %11011000, %10101000, %10101000, %10001000, %10001000, %10001000, 0
        #glyph 'O'
        .byte %01110000, %10001000, %10001000, %10001000, %10001000, %10001000, %01110000, 0
        #glyph 'R'
        .byte %11110000, %10001000, %10001000, %11110000, %10100000, %10010000, %10001000, 0
        #glyph 'S'
        .byte %01111000, %10000000, %10000000, %01110000, %00001000, %00001000, %11110000, 0
        #glyph 'T'
        .byte %11111000, %00100000, %00100000, %00100000, %00100000, %00100000, %00100000, 0
        #glyph 'X'
        .byte %10001000, %10001000, %01010000, %00100000, %01010000, %10001000, %10001000, 0
        #glyph SOLID
        .fill 8, $FF
        #glyph CHECKER
        .byte %10101000, %01010100, %10101000, %01010100, %10101000, %01010100, %10101000
        .byte %01010100
        #glyph HIDDEN
        .fill 8, %00000011
fontend

        .fill $8FFC - *, $FF
        .word start, start
