; A picture that changes every frame: in text mode, with nothing written, the whole screen shows
; the background colour of R7, and the frame interrupt's handler gives it the next of the eight
; colours 8 to 15 each frame, so any two frames in a row differ. A front end that ran a frame too many or
; too few (through a save state that did not restore the machine exactly) shows another colour.
        .include "zenbo.inc"
        .include "testcart.inc"

count   = $20           ; frame interrupts taken

        * = $8000
start   lda #0
        sta count
        #vdpreg 0, $00
        #vdpreg 1, $80 | R1_ENABLE | R1_IRQ | R1_M1 ; text mode, display and frame interrupt on
        lda VDP_STATUS
        cli
        lda #0
        sta result
done    jmp done

irq     pha
        lda VDP_STATUS          ; acknowledge the frame
        inc count
        lda count
        and #$07
        ora #$08
        sta VDP_CTRL            ; R7: black text on colour 8 + count mod 8
        lda #VDP_REG | 7
        sta VDP_CTRL
        pla
        rti

        .fill $8FFC - *, $FF
        .word start, irq
