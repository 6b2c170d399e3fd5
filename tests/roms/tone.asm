; Plays one steady tone on channel 0 and nothing else, then loops forever.
        .include "zenbo.inc"

PERIOD  = 253           ; channel 0 period in chip ticks: 3546666 / (32 * 253) = 438 Hz
ATTEN   = 1             ; attenuation code: 2 dB below full level

        * = $8000
start   sei
        lda #PIA_DATA           ; port B writes go to the sound chip
        sta PIA_CRB
        lda #SND_TONE0 | (PERIOD & $0F)
        sta PIA_PB
        lda #PERIOD >> 4        ; upper 6 bits of the period
        sta PIA_PB
        lda #SND_ATT0 | ATTEN
        sta PIA_PB
done    jmp done

irq     rti

        .fill $8FFC - *, $FF
        .word start, irq
