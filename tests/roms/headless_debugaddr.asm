; Jumps to $FFFF, where the machine enters its debugger, after one frame interrupt: a run
; that ends there ends neither at its frame limit nor at a trap.
        .include "zenbo.inc"
        .include "testcart.inc"

        * = $8000
start   #frameirq
wait    jmp wait

irq     jmp $FFFF

        .fill $8FFC - *, $FF
        .word start, irq
