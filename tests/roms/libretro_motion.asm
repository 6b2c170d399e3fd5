; A picture that changes every frame: in text mode every cell shows character 0, whose top row is
; four pixels of the text colour and four of the background, both from R7. The frame interrupt's
; handler counts frames and sets the background to colour 8 + count mod 8 and the text colour to
; 8 + (count / 8) mod 8, so the picture tells 64 frames in a row apart. A front end that ran
; frames too many or too few (through a save state that did not restore the machine exactly)
; shows other colours.
        .include "zenbo.inc"
        .include "testcart.inc"

count   = $20           ; frame interrupts taken
PATTERNS = $0800        ; the pattern table (R4 = 1); the name table at 0 holds zeros

        * = $8000
start   lda #0
        sta count
        #vdpreg 0, $00
        #vdpreg 1, $80          ; text mode, display off while video memory is written
        #vdpreg 2, $00
        #vdpreg 4, PATTERNS / $800
        #vdpwaddr PATTERNS
        lda #$F0                ; character 0, top row: four text pixels, four background
        sta VDP_DATA_W
        #vdpreg 1, $80 | R1_ENABLE | R1_IRQ | R1_M1 ; display and frame interrupt on
        lda VDP_STATUS
        cli
        lda #0
        sta result
done    jmp done

irq     pha
        lda VDP_STATUS          ; acknowledge the frame
        inc count
        lda count               ; text colour 8 + (count / 8) mod 8 in the high nibble
        asl a
        and #$70
        ora #$80
        sta colours
        lda count               ; background 8 + count mod 8 in the low nibble
        and #$07
        ora #$08
        ora colours
        sta VDP_CTRL            ; R7
        lda #VDP_REG | 7
        sta VDP_CTRL
        pla
        rti

colours = $21

        .fill $8FFC - *, $FF
        .word start, irq
