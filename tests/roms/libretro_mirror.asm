; Copies the work RAM byte at $0010, read through its mirror at $0410, to $0020 for ever, so a
; test can see that a byte written into the first copy of work RAM reaches the CPU at every
; address of it.
        .include "zenbo.inc"
        .include "testcart.inc"

mirrored = $0410        ; the mirror of $0010
copy    = $0020

        * = $8000
start   lda #0
        sta result
loop    lda mirrored
        sta copy
        jmp loop

irq     rti

        .fill $8FFC - *, $FF
        .word start, irq
