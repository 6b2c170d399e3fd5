; Reads the key matrix once a frame: the frame interrupt's handler selects each of the sixteen
; port A patterns and stores what port B returns in out, and again with the upper four bits of
; port A set in outhi. It also counts frames, and the program counts its own starts (a CPU
; reset goes through the boot ROM and the start address again).
        .include "zenbo.inc"
        .include "testcart.inc"

frames  = $F2           ; 2 bytes: frame interrupts taken
starts  = $F4           ; times the cartridge was started
out     = $0200         ; 16 bytes: port B for select patterns 0..15
outhi   = $0210         ; 16 bytes: port B for patterns $F0..$FF

        * = $8000
start   lda #$FF
        sta result
        inc starts
        lda #0                  ; control register: port A's data-direction register
        sta PIA_CRA
        lda #$0F                ; the four select lines are outputs
        sta PIA_PA
        lda #PIA_DATA           ; from now on port A itself
        sta PIA_CRA
        #vdpreg 1, $80 | R1_ENABLE | R1_IRQ
        lda VDP_STATUS
        cli
        lda #0
        sta result
done    jmp done

irq     pha
        txa
        pha
        lda VDP_STATUS
        inc frames
        bne +
        inc frames+1
+       ldx #15
-       stx PIA_PA
        lda PIA_PB
        sta out,x
        txa
        ora #$F0
        sta PIA_PA
        lda PIA_PB
        sta outhi,x
        dex
        bpl -
        pla
        tax
        pla
        rti

        .fill $8FFC - *, $FF
        .word start, irq
