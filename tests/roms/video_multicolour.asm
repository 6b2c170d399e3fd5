; Multicolour: 64 x 48 blocks of 4 x 4 pixels. Name rows 4G to 4G + 3 name 32G to 32G + 31
; (one name per column), so each name's eight bytes give the eight block rows of its column in
; that group: byte K of name N holds the colours (N + K) AND 15 on the left and (N + K + 8)
; AND 15 on the right. result = 0 once the display is on.
        .include "zenbo.inc"
        .include "testcart.inc"

NAMES   = $0400         ; R2 = 1
PATTERN = $1000         ; R4 = 2
SPRATTR = $1B00         ; R5 = $36

        * = $8000
start   lda #$FF
        sta result
        #vdpreg 1, $88          ; multicolour, display off
        #vdpreg 0, $00
        #vdpreg 2, NAMES / $400
        #vdpreg 4, PATTERN / $800
        #vdpreg 5, SPRATTR / $80
        #nosprites SPRATTR
        ; Names: row R starts with name (R / 4) * 32.
        #vdpwaddr NAMES
        #namerows $1C
        ; Patterns of names 0-191: byte K of name N.
        #vdpwaddr PATTERN
        ldx #0
-       ldy #0
-       stx tmp
        tya
        clc
        adc tmp
        and #$0F
        sta tmp
        asl a
        asl a
        asl a
        asl a
        sta tmp2
        lda tmp
        eor #$08
        ora tmp2
        sta VDP_DATA_W
        iny
        cpy #8
        bne -
        inx
        cpx #192
        bne --
        #vdpreg 1, $C8          ; display on
        lda #0
        sta result
done    jmp done

tmp     = $15
tmp2    = $16

        .fill $8FFC - *, $FF
        .word start, start
