; Profile fixture: a short routine called back to back for ever, so that its RTS ends at every
; place in the scheduler's periods in turn, the ends of the lines' periods and of the vertical
; blank's included. leaf's cycles, by the published timings: JSR 6, LDX # 2, DEX 2 x 3, BNE
; taken 3 x 2 + not taken 2, RTS 6 = 28.
        .include "zenbo.inc"
        .include "testcart.inc"

        * = $8000
start   lda #0
        sta result
main    jsr leaf
after   jmp main

leaf    ldx #3
-       dex
        bne -
        rts

        .fill $8FFC - *, $FF
        .word start, start
