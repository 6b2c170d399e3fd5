; A boot ROM that keeps memory: on reset it counts the resets in resets and starts the
; cartridge at once, without clearing work RAM or video memory, so a test can see what a CPU
; reset leaves alone.
        .include "zenbo.inc"

resets  = $E0

        * = BOOTROM
reset   sei
        cld
        ldx #$FF
        txs
        inc resets
        jmp (CART_START)

irq     jmp (CART_IRQ)

nmi     rti

        .fill $FFFA - *, $FF
        .word nmi, reset, irq
