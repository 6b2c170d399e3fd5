; Lint fixture: one fault of each kind the lint finds at run time, each at a label, in this
; order. The boot ROM starts it with I set, the display off and graphics I's tables.
;   sprwrite   writes the sprite attribute table: five sprites on lines 51-58 (fifth-sprite,
;              once the display is on)
;   fastwrite  a video-memory write 4 cycles after the one before, the display on (vram-timing)
;   irqwait    waits for a frame with the frame interrupt on and I set (irq-lost)
;   halfpair   the first byte of a control pair, left waiting through a blank (pair-half-written)
;   romwrite   a write into the cartridge (rom-write)
;   badop      opcode $02 (bad-opcode)
;   stackwrap  PHA with S = 0 (stack-wrap)
;   then a JMP to $3FFD, in the VDP's write ports (exec-io, and bad-opcode there: empty memory
;   reads $FF), runs on into the image's second part at $4000, which ends the test.
        .include "zenbo.inc"
        .include "testcart.inc"

        * = $8000
start   lda #$FF
        sta result
        #vdpwaddr BOOT_SPRATTR
        ldx #0
-       lda sprites,x
sprwrite sta VDP_DATA_W
        inx
        cpx #sprites_end - sprites
        bne -
        #vdpreg 1, $80 | R1_ENABLE
        jsr waitframe
        #vdpwaddr $3000         ; video memory no table of graphics I uses here
        ldy #4
-       ldx #0
-       sta VDP_DATA_W
fastwrite sta VDP_DATA_W
        .rept 8
        nop                     ; 16 cycles before the next pair
        .endrept
        dex
        bne -
        dey
        bne --
        #vdpreg 1, $80 | R1_ENABLE | R1_IRQ
        lda VDP_STATUS          ; the frame flag clear, so that the wait sees the next blank
irqwait bit VDP_STATUS
        bpl irqwait
        lda #$00
halfpair sta VDP_CTRL
        jsr waitframe           ; without reading the status, which would abandon the pair
        lda #VDP_WRITE | $30
        sta VDP_CTRL
        #vdpreg 1, $80 | R1_ENABLE
romwrite sta $8000
badop   .byte $02
        ldx #0
        txs
stackwrap pha
        ldx #$FF
        txs
        jmp $3FFD

; Waits a little over a frame: 36 rounds of a 256-step countdown. Uses X and Y.
waitframe ldy #36
-       ldx #0
-       dex
        bne -
        dey
        bne --
        rts

; Five sprites at V = 50 (lines 51-58), then the end of the table.
sprites .byte 50, 10, 0, 15
        .byte 50, 30, 0, 15
        .byte 50, 50, 0, 15
        .byte 50, 70, 0, 15
        .byte 50, 90, 0, 15
        .byte SPRITE_END
sprites_end

irq     rti

        .fill $BFFC - *, $FF
        .word start, irq

; The image's second part, 2 KB at $4000: the exec-io run ends here.
        * = $C000
        .logical $4000
high    lda #0
        sta result
done    jmp done
        .fill $4800 - *, $FF
        .endlogical
