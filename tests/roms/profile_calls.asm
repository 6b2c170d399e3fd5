; Profile fixture: routines whose cycles the 6502's published timings give. The main program
; calls busy for ever; busy runs longer than a frame, so frame interrupts land inside it. The
; frame interrupt's handler calls outer (which calls leaf twice) and leaf, all inside the
; vertical blank. never is never called.
;
; Cycles, by the published timings:
;   leaf   JSR 6, LDX # 2, DEX 3 x 2, BNE taken 2 x 3 + not taken 2, RTS 6   = 28
;   outer  JSR 6, two calls of leaf 2 x 28, RTS 6                             = 68 (12 its own)
;   irq    entry 7, the boot ROM's JMP (CART_IRQ) 5, PHA 3, TXA 2, PHA 3, LDA abs 4, outer 68,
;          leaf 28, INC zp 5, PLA 4, TAX 2, PLA 4, RTI 6                      = 141 (45 its own)
        .include "zenbo.inc"
        .include "testcart.inc"

ticks   = $F2           ; frame interrupts taken

        * = $8000
start   lda #$FF
        sta result
        #frameirq
        lda #0
        sta result
main    jsr busy
after   jmp main

; 40 rounds of a 256-step countdown: 51453 cycles with its JSR and RTS.
busy    ldy #40
-       ldx #0
-       dex
        bne -
        dey
        bne --
        rts

outer   jsr leaf
        jsr leaf
        rts

leaf    ldx #3
-       dex
        bne -
        rts

never   rts

irq     pha
        txa
        pha
        lda VDP_STATUS
        jsr outer
        jsr leaf
        inc ticks
        pla
        tax
        pla
        rti

        .fill $8FFC - *, $FF
        .word start, irq
