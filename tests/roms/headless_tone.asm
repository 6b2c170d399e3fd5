; One steady square wave on tone channel 0 at full level from the cartridge's first
; instructions on: 3546666 / (32 * 127) = 872.7 Hz. Channels 1 to 3 are silenced.
        .include "zenbo.inc"

PERIOD  = 127           ; chip ticks per half wave

        * = $8000
start   lda #PIA_DATA           ; port B writes go to the sound chip
        sta PIA_CRB
        ldx #0
-       lda init,x
        sta PIA_PB
        inx
        cpx #size(init)
        bne -
done    jmp done

init    .byte SND_TONE0 | (PERIOD & $0F), PERIOD >> 4, SND_ATT0 | 0
        .byte SND_ATT1 | SND_OFF, SND_ATT2 | SND_OFF, SND_ATT3 | SND_OFF

irq     rti

        .fill $8FFC - *, $FF
        .word start, irq
