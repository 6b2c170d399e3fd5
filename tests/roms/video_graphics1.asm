; Graphics I: 32 x 24 tiles. The pattern table holds eight shapes, repeated for all 256 names
; (name AND 7 picks the shape); each group of eight names has its own colour byte, so the
; picture shows all 32 colour pairs, colour 0 and 1 among them (both black). The name of the
; tile in row R, column C is R * 8 + C (mod 256). result = 0 once the display is on.
        .include "zenbo.inc"
        .include "testcart.inc"

NAMES   = $1800         ; R2 = 6
COLOURS = $2000         ; R3 = $80
PATTERN = $0000         ; R4 = 0
SPRATTR = $1B00         ; R5 = $36

        * = $8000
start   lda #$FF
        sta result
        #vdpreg 1, $80          ; graphics I, display off
        #vdpreg 0, $00
        #vdpreg 2, NAMES / $400
        #vdpreg 3, COLOURS / $40
        #vdpreg 4, PATTERN / $800
        #vdpreg 5, SPRATTR / $80
        #vdpreg 7, $07
        #nosprites SPRATTR
        ; Patterns: the eight shapes 32 times over.
        #vdpwaddr PATTERN
        ldx #32
-       #source shapes, 64
        jsr vramcopy
        dex
        bne -
        #vdpwaddr COLOURS
        #source coltab, 32
        jsr vramcopy
        ; Names: row R starts with name R * 8 and counts up.
        #vdpwaddr NAMES
        #namerows $FF
        #vdpreg 1, $C0          ; display on
        lda #0
        sta result
done    jmp done

        #vramcode

; Eight tile shapes, 8 rows each, bit 7 leftmost.
shapes  .byte $00, $00, $00, $00, $00, $00, $00, $00    ; blank
        .byte $FF, $FF, $FF, $FF, $FF, $FF, $FF, $FF    ; solid
        .byte $FF, $00, $FF, $00, $FF, $00, $FF, $00    ; horizontal stripes
        .byte $CC, $CC, $CC, $CC, $CC, $CC, $CC, $CC    ; vertical stripes
        .byte $F0, $F0, $F0, $F0, $0F, $0F, $0F, $0F    ; quarters
        .byte $FF, $81, $81, $81, $81, $81, $81, $FF    ; frame
        .byte $80, $40, $20, $10, $08, $04, $02, $01    ; diagonal
        .byte $00, $00, $18, $3C, $3C, $18, $00, $00    ; dot

; Colour byte of each group of eight names: set bits in the high nibble, clear in the low.
coltab  .byte $F1, $E4, $D5, $C6, $B7, $A8, $9C, $8D
        .byte $7E, $6F, $51, $42, $3B, $2A, $19, $0F
        .byte $1F, $F0, $4E, $5D, $6C, $7B, $8A, $99
        .byte $A3, $B2, $C1, $D0, $E3, $F6, $2D, $01

        .fill $8FFC - *, $FF
        .word start, start
