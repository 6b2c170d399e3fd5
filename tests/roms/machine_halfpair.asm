; Leaves a VDP control pair half written with the frame interrupt enabled: the handler counts
; interrupts without reading the status, so nothing abandons the pair but a second control byte.
        .include "zenbo.inc"
        .include "testcart.inc"

irqs    = $F2           ; 2 bytes: frame interrupts taken

        * = $8000
start   lda #$FF
        sta result
        #vdpreg 1, $80 | R1_ENABLE | R1_IRQ
        lda VDP_STATUS
        cli
        lda #$12                ; first byte of a pair, no second
        sta VDP_CTRL
        lda #0
        sta result
done    jmp done

irq     inc irqs
        bne +
        inc irqs+1
+       rti

        .fill $8FFC - *, $FF
        .word start, irq
