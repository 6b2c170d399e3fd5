; Waits for the host key a (row 13, bits 0 and 4) and stops at seen with the number of frame
; interrupts taken so far in A, for the runner's --trap seen --status-from-a.
        .include "zenbo.inc"
        .include "testcart.inc"

frames  = $F2           ; frame interrupts taken

        * = $8000
start   #keyrow ROW_KEYS13
        #frameirq
wait    lda PIA_PB
        and #$11
        bne wait
        lda frames
seen    jmp seen

irq     pha
        inc frames
        lda VDP_STATUS
        pla
        rti

        .fill $8FFC - *, $FF
        .word start, irq
