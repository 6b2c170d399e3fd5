; Counts frame interrupts: the handler adds one to irqs and keeps the VDP status it read (which
; acknowledges the frame flag) in status. The main program turns the display and the frame
; interrupt on and idles at done.
        .include "zenbo.inc"
        .include "testcart.inc"

irqs    = $F2           ; 2 bytes: frame interrupts taken
status  = $F4           ; the status byte the latest handler read

        * = $8000
start   lda #$FF
        sta result
        #vdpreg 1, $80 | R1_ENABLE | R1_IRQ
        lda VDP_STATUS
        cli
        lda #0
        sta result
done    jmp done

irq     pha
        inc irqs
        bne +
        inc irqs+1
+       lda VDP_STATUS
        sta status
        pla
        rti

        .fill $8FFC - *, $FF
        .word start, irq
