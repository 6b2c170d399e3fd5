; A boot ROM of its own for the libretro core's system-folder test: it leaves a mark in work RAM,
; where the built-in boot ROM clears it, and idles.
        .include "zenbo.inc"

mark    = $30           ; holds MARKED once this boot ROM has run
MARKED  = $B0

        * = BOOTROM
reset   sei
        ldx #$FF
        txs
        lda #MARKED
        sta mark
idle    jmp idle

nmi
irq     rti

        .fill $FFFA - *, $FF
        .word nmi, reset, irq
