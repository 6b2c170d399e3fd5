; Sound of the demo: the sound chip is written through PIA port B (pia_init routes port B
; writes to it). A short blip on channel 1 marks a page change; the fire sound is a falling
; tone on channel 0 over a burst of white noise, both fading over 16 frames.

; ---- snd_silence: all four channels off ----
snd_silence
        lda #SND_ATT0 | SND_OFF
        sta PIA_PB
        lda #SND_ATT1 | SND_OFF
        sta PIA_PB
        lda #SND_ATT2 | SND_OFF
        sta PIA_PB
        lda #SND_ATT3 | SND_OFF
        sta PIA_PB
        lda #0
        sta sfxtime
        sta bliptime
        rts

; ---- tone: A = latch of a tone channel (SND_TONE0/1/2), period = its 10-bit period ----
tone    sta tmp
        lda period
        and #$0F
        ora tmp
        sta PIA_PB              ; latch byte: the low 4 bits
        lda period+1
        asl a
        asl a
        asl a
        asl a
        sta tmp
        lda period
        lsr a
        lsr a
        lsr a
        lsr a
        ora tmp
        and #$3F
        sta PIA_PB              ; data byte: the upper 6 bits
        rts

; ---- snd_blip: starts the page-change blip, about 690 Hz for 4 frames ----
snd_blip
        lda #<160
        sta period
        lda #>160
        sta period+1
        lda #SND_TONE1
        jsr tone
        lda #SND_ATT1 | 4
        sta PIA_PB
        lda #4
        sta bliptime
        rts

; ---- snd_fire: starts the fire sound ----
snd_fire
        lda #SND_NOISE | $04 | $01      ; white noise, the middle rate
        sta PIA_PB
        lda #16
        sta sfxtime
        rts

; ---- snd_tick: once a frame, steps the blip and the fire sound ----
snd_tick
        lda bliptime
        beq +
        dec bliptime
        bne +
        lda #SND_ATT1 | SND_OFF
        sta PIA_PB
+       lda sfxtime
        beq _done
        dec sfxtime
        ; k = 15 - frames left, 0 .. 15: period 80 + 24k, attenuation k, noise k / 2 + 6
        lda #15
        sec
        sbc sfxtime
        sta tmp2
        ora #SND_ATT0
        sta PIA_PB
        lda tmp2
        lsr a
        clc
        adc #6
        cmp #15
        bcc +
        lda #15
+       ora #SND_ATT3
        sta PIA_PB
        lda tmp2                ; 24k = 16k + 8k
        asl a
        asl a
        asl a
        sta period              ; 8k (below 128)
        asl a
        clc
        adc period              ; 24k: at most 360, so the carry goes to the high byte
        sta period
        lda #0
        adc #0
        sta period+1
        lda period
        clc
        adc #80
        sta period
        bcc +
        inc period+1
+       lda #SND_TONE0
        jsr tone
        lda sfxtime
        bne _done
        lda #SND_ATT0 | SND_OFF
        sta PIA_PB
        lda #SND_ATT3 | SND_OFF
        sta PIA_PB
_done   rts
