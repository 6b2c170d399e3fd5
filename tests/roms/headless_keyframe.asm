; Waits for the host key a (row 13, bits 0 and 4) and stops at seen with the number of frame
; interrupts taken so far in A, for the runner's --trap seen --status-from-a.
        .include "zenbo.inc"

frames  = $F2           ; frame interrupts taken

        * = $8000
start   lda #0                  ; port A's DDR: the four select lines are outputs
        sta PIA_CRA
        lda #$0F
        sta PIA_PA
        lda #PIA_DATA
        sta PIA_CRA
        lda #ROW_KEYS13
        sta PIA_PA
        #vdpreg 1, $80 | R1_ENABLE | R1_IRQ
        lda VDP_STATUS
        cli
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
