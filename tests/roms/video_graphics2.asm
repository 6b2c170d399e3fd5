; Graphics II: each third of the screen names patterns 0-255 in order from its own bank of
; patterns and of colours, with a colour byte for every pattern row. Top third: pattern byte =
; name, colours set = name AND 15 on clear = row + 1. Middle third: a fine checkerboard in
; colour row + 8 on name / 16. Bottom third: an X in every tile, colour 15 on name AND 15.
; result = 0 once the display is on.
        .include "zenbo.inc"
        .include "testcart.inc"

NAMES   = $3800         ; R2 = $0E
COLOURS = $2000         ; R3 = $FF: the low bits play no part in this mode
PATTERN = $0000         ; R4 = $03: likewise
SPRATTR = $3B00         ; R5 = $76

name    = $14           ; pattern being written, 0..255
prow    = $15           ; its row, 0..7

        * = $8000
start   lda #$FF
        sta result
        #vdpreg 1, $80          ; display off
        #vdpreg 0, R0_M3        ; graphics II
        #vdpreg 2, NAMES / $400
        #vdpreg 3, $FF
        #vdpreg 4, $03
        #vdpreg 5, SPRATTR / $80
        #nosprites SPRATTR
        ; Names: 0-255 in each third.
        #vdpwaddr NAMES
        ldy #3
-       ldx #0
-       txa
        sta VDP_DATA_W
        inx
        bne -
        dey
        bne --
        ; The three banks of patterns, then the three of colours, each 256 names x 8 rows.
        #vdpwaddr PATTERN
        ldx #0
        jsr bank
        #vdpwaddr COLOURS
        ldx #3
        jsr bank
        #vdpreg 1, $C0          ; display on
        lda #0
        sta result
done    jmp done

; Writes three banks of 2 KB from the byte makers at makers + 2X onwards.
bank    lda #3
        sta count
-       lda makers,x
        sta maker
        lda makers+1*6,x
        sta maker+1
        jsr onebank
        inx
        dec count
        bne -
        rts

count   = $16
maker   = $18           ; 2 bytes: routine that returns the byte for name, prow in A

onebank lda #0
        sta name
-       lda #0
        sta prow
-       jsr call
        sta VDP_DATA_W
        inc prow
        lda prow
        cmp #8
        bne -
        inc name
        bne --
        rts

call    jmp (maker)

; Byte makers: patterns of the three thirds, then colours of the three thirds.
makers  .byte <pat0, <pat1, <pat2, <col0, <col1, <col2
        .byte >pat0, >pat1, >pat2, >col0, >col1, >col2

pat0    lda name
        rts
pat1    lda prow
        lsr a
        lda #$AA
        bcc +
        lda #$55
+       rts
pat2    ldy prow
        lda xrow,y
        rts
xrow    .byte $81, $42, $24, $18, $18, $24, $42, $81

col0    lda name
        asl a
        asl a
        asl a
        asl a
        sta tmp
        ldy prow
        iny
        tya
        ora tmp
        rts
col1    lda prow
        clc
        adc #8
        asl a
        asl a
        asl a
        asl a
        sta tmp
        lda name
        lsr a
        lsr a
        lsr a
        lsr a
        ora tmp
        rts
col2    lda name
        and #$0F
        ora #$F0
        rts
tmp     = $1A

        .fill $8FFC - *, $FF
        .word start, start
