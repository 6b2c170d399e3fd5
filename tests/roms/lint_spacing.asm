; Lint fixture: video-memory writes at the edges of the chip's spacing, with the display on,
; at the console's 2 cycles per microsecond. Text mode needs 3.4 us, 6.8 cycles: text6 writes
; 6 cycles after the write before it (too close), text7 7 (enough). The graphics modes need
; 8 us, 16 cycles: gfx15 writes 15 cycles after the one before, gfx16 16, gfxloop 25. Each repeats
; for more than a frame, so that it runs while the chip draws; the writes run from $3000 and
; wrap to $0000, short of the sprite attribute table at $1B00.
        .include "zenbo.inc"
        .include "testcart.inc"

        * = $8000
start   lda #$FF
        sta result
        #vdpreg 1, $80 | R1_ENABLE | R1_M1      ; text mode, display on
        #vdpwaddr $3000
        ldy #6                  ; 1536 rounds of 30 cycles
-       ldx #0
-       sta VDP_DATA_W
        nop
text6   sta VDP_DATA_W          ; 2 + 4 cycles after the one before
        bit $00
text7   sta VDP_DATA_W          ; 3 + 4
        .rept 4
        nop
        .endrept
        dex
        bne -
        dey
        bne --
        #vdpreg 1, $80 | R1_ENABLE              ; graphics I, display on
        ldy #4                  ; 1024 rounds of 52 cycles
-       ldx #0
gfxloop sta VDP_DATA_W          ; 16 + 2 + 3 + 4 after gfx16
        .rept 4
        nop
        .endrept
        bit $00
gfx15   sta VDP_DATA_W          ; 8 + 3 + 4 cycles after the one before
        .rept 6
        nop
        .endrept
gfx16   sta VDP_DATA_W          ; 12 + 4
        .rept 8
        nop
        .endrept
        dex
        bne gfxloop
        dey
        bne -
        lda #0
        sta result
done    jmp done

irq     rti

        .fill $8FFC - *, $FF
        .word start, irq
