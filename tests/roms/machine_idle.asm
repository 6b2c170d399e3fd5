; Waits in every way a cartridge waits, one phase after another, with a tone playing and a
; picture on the screen: the machine must run each phase exactly alike whether the CPU skips
; idle loops or runs every instruction. The phase number is kept in phase.
;   1  wait for the frame counter that the frame interrupt's handler counts: cmp zp, beq
;   2  the frame interrupt off, poll the VDP's frame flag: bit abs, bpl
;   3  wait for a key held in the right controller's row: lda abs, and #, beq
;   4  a count that the handler counts down: lda zp, bne
;   5  read video memory through the data port until a non-zero byte: lda abs, beq (each read
;      moves the read address on, so this loop is not idle, and must not be skipped)
;   6  an indexed read through a pointer: lda (zp),y, cmp zp,x, beq
;   7  the done loop: jmp to itself
        .include "zenbo.inc"
        .include "testcart.inc"

phase   = $E0
frames  = $E1           ; frames counted by the handler
count   = $E2           ; counted down by the handler while not zero
ptr     = $E4           ; 2 bytes: phase 6's pointer, to frames
status  = $E6           ; the status byte the handler read
PERIOD  = 253           ; the tone: channel 0, 3546666 / (32 * 253) = 438 Hz

        * = $8000
start   lda #$FF
        sta result
        lda #0
        sta frames
        sta count
        lda #PIA_DATA           ; port B writes go to the sound chip
        sta PIA_CRB
        lda #SND_TONE0 | (PERIOD & $0F)
        sta PIA_PB
        lda #PERIOD >> 4
        sta PIA_PB
        lda #SND_ATT0 | 2
        sta PIA_PB
        #keyrow ROW_RIGHTPAD
        #vdpwaddr $0100         ; phase 5's bytes: 2048 zeros, then $5A
        ldy #8
        ldx #0
        lda #0
-       sta VDP_DATA_W
        dex
        bne -
        dey
        bne -
        lda #$5A
        sta VDP_DATA_W
        #frameirq               ; the boot ROM's picture stays on: its name table changes below

        lda #1                  ; 1: the frame counter
        sta phase
        ldx #4
-       jsr wait_frame
        #vdpwaddr BOOT_NAMES    ; a name on the screen changes each frame
        stx VDP_DATA_W
        dex
        bne -

        lda #2                  ; 2: the frame flag, with the frame interrupt off
        sta phase
        #vdpreg 1, $80 | R1_ENABLE
        ldx #3
-       bit VDP_STATUS          ; clears a flag already set
-       bit VDP_STATUS
        bpl -
        dex
        bne --
        #frameirq

        lda #3                  ; 3: a key (the test holds TAB, the right controller's fire)
        sta phase
-       lda PIA_PB
        and #PAD_FIRE
        bne -                   ; keys read low while held

        lda #4                  ; 4: a count down by the handler
        sta phase
        lda #5
        sta count
-       lda count
        bne -

        lda #5                  ; 5: the data port until a non-zero byte
        sta phase
        #vdpraddr $0100
-       lda VDP_DATA_R
        beq -

        lda #6                  ; 6: an indexed read through a pointer
        sta phase
        lda #<frames
        sta ptr
        lda #>frames
        sta ptr+1
        lda frames
        clc
        adc #3
        sta $F8
        ldy #0
        ldx #$10
-       lda (ptr),y
        cmp $F8 - $10,x
        bne -

        lda #7
        sta phase
        lda #0
        sta result
done    jmp done

; Returns once the handler has counted another frame.
wait_frame
        lda frames
-       cmp frames
        beq -
        rts

irq     pha
        inc frames
        lda count
        beq +
        dec count
+       lda VDP_STATUS
        sta status
        pla
        rti

        .fill $8FFC - *, $FF
        .word start, irq
