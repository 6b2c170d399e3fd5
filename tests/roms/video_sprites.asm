; A sprite scene over a graphics I grid (grey lines on dark blue), 16 x 16 sprites:
;  0  ring, white, over sprite 1 (a red square): the two collide, and the ring lies on top
;  2  diamond at V 250 (-6): only its rows 5-15 show, on lines 0-10
;  3  an "F" at X 248: its left half shows, cut at the right edge
;  4  the "F" with the early clock at X 20: at -12, only its pixels 12-15 show
;  5-9 five diamonds on the same lines: entries 5-8 show, entry 9 (X 180) never does
;  10 a square of colour 0: transparent
;  11 the "F" named $0F: 16 x 16 patterns use name AND $FC, so the same "F"
;  12 the end of the table: entry 13 (a red square at X 150, V 80) is never shown
; The status byte read at the first frame flag after set-up is kept in status (its bit 5 is
; the collision flag). result = 0 then.
        .include "zenbo.inc"
        .include "testcart.inc"

NAMES   = $1800         ; R2 = 6
COLOURS = $2000         ; R3 = $80
PATTERN = $0000         ; R4 = 0
SPRATTR = $1B00         ; R5 = $36
SPRPAT  = $3800         ; R6 = 7

status  = $F1

        * = $8000
start   lda #$FF
        sta result
        #vdpreg 1, $82          ; graphics I, display off, 16 x 16 sprites
        #vdpreg 0, $00
        #vdpreg 2, NAMES / $400
        #vdpreg 3, COLOURS / $40
        #vdpreg 4, PATTERN / $800
        #vdpreg 5, SPRATTR / $80
        #vdpreg 6, SPRPAT / $800
        ; Background: every tile is name 0, a grid cell.
        #vdpwaddr NAMES
        lda #0
        ldx #3
        jsr vramfill
        #vdpwaddr PATTERN
        #source grid, 8
        jsr vramcopy
        #vdpwaddr COLOURS
        lda #$E4
        sta VDP_DATA_W
        ; Sprite patterns and the attribute table.
        #vdpwaddr SPRPAT
        ldx #0
-       jsr copy16
        txa
        clc
        adc #32
        tax
        cpx #shapesend - shapes
        bne -
        #vdpwaddr SPRATTR
        #source attrs, attrsend - attrs
        jsr vramcopy
        #vdpreg 1, $C2          ; display on
        ; The next frame flag comes with the collision check of the finished tables.
        lda VDP_STATUS
-       lda VDP_STATUS
        bpl -
        sta status
        lda #0
        sta result
done    jmp done

        #vramcode

; Writes the 16 x 16 shape at shapes + X: the even bytes (left halves), then the odd ones.
; Keeps X.
copy16  jsr half16
        inx
        jsr half16
        dex
        rts

; Writes the 16 bytes at shapes + X, shapes + X + 2, ... Keeps X.
half16  txa
        pha
        ldy #16
-       lda shapes,x
        sta VDP_DATA_W
        inx
        inx
        dey
        bne -
        pla
        tax
        rts

grid    .byte $FF, $80, $80, $80, $80, $80, $80, $80

; 16 x 16 shapes, a row of two bytes per line (left half, right half). The chip wants the
; left halves of rows 0-15 first and then the right halves; copy16 sorts them so.
; ring (names 0-3)
shapes  .byte %00000111, %11100000
        .byte %00011111, %11111000
        .byte %00111000, %00011100
        .byte %01110000, %00001110
        .byte %01100000, %00000110
        .byte %11000000, %00000011
        .byte %11000000, %00000011
        .byte %11000000, %00000011
        .byte %11000000, %00000011
        .byte %11000000, %00000011
        .byte %11000000, %00000011
        .byte %01100000, %00000110
        .byte %01110000, %00001110
        .byte %00111000, %00011100
        .byte %00011111, %11111000
        .byte %00000111, %11100000
; diamond (names 4-7)
        .byte %00000001, %10000000
        .byte %00000011, %11000000
        .byte %00000111, %11100000
        .byte %00001111, %11110000
        .byte %00011111, %11111000
        .byte %00111111, %11111100
        .byte %01111111, %11111110
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %01111111, %11111110
        .byte %00111111, %11111100
        .byte %00011111, %11111000
        .byte %00001111, %11110000
        .byte %00000111, %11100000
        .byte %00000011, %11000000
        .byte %00000001, %10000000
; square (names 8-11)
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11111111, %11111111
; letter F (names 12-15)
        .byte %11111111, %11111111
        .byte %11111111, %11111111
        .byte %11000000, %00000000
        .byte %11000000, %00000000
        .byte %11000000, %00000000
        .byte %11111111, %11110000
        .byte %11111111, %11110000
        .byte %11000000, %00000000
        .byte %11000000, %00000000
        .byte %11000000, %00000000
        .byte %11000000, %00000000
        .byte %11000000, %00000000
        .byte %11000000, %00000000
        .byte %11000000, %00000000
        .byte %11000000, %00000000
        .byte %11000000, %00000000
shapesend

EARLY   = $80
; Vertical position, horizontal position, name, early clock and colour.
attrs   .byte  39,  20,   0, 15
        .byte  46,  28,   8, 8
        .byte 250, 100,   4, 10
        .byte 100, 248,  12, 7
        .byte 120,  20,  12, EARLY | 13
        .byte 150,  60,   4, 2
        .byte 150,  90,   4, 3
        .byte 150, 120,   4, 5
        .byte 150, 150,   4, 6
        .byte 150, 180,   4, 9
        .byte  60, 200,   8, 0
        .byte  60, 220, $0F, 11
        .byte SPRITE_END, 0, 0, 0
        .byte  80, 150,   8, 6
attrsend

        .fill $8FFC - *, $FF
        .word start, start
