; Jumps to $FFFF, where the machine enters its debugger, after one frame interrupt: a run
; that ends there ends neither at its frame limit nor at a trap.
        .include "zenbo.inc"

        * = $8000
start   #vdpreg 1, $80 | R1_ENABLE | R1_IRQ
        lda VDP_STATUS
        cli
wait    jmp wait

irq     jmp $FFFF

        .fill $8FFC - *, $FF
        .word start, irq
