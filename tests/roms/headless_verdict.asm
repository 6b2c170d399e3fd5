; Two points with different A values, for the runner's --trap and --status-from-a: A is 7 at
; mid and 42 at done.
        .include "zenbo.inc"

        * = $8000
start   lda #7
mid     nop
        lda #42
done    jmp done

never   jmp never               ; not reached

irq     rti

        .fill $8FFC - *, $FF
        .word start, irq
