; Debug adapter exception cartridge (4 KB): a BRK (whose handler returns past it), then an
; opcode outside the 6502's set, then a jump to $FFFF, where the machine enters its debugger.
        .include "zenbo.inc"

        * = CART_LOW
start   sei
        cld
        ldx #$FF
        txs
        lda #$01
dobrk   brk
        .byte $EA               ; the byte BRK skips
afterbrk lda #$02
dobad   .byte $02               ; not an instruction
        lda #$03
dojump  jmp $FFFF
irq     rti

        .fill $8FFC - *, $FF
        .word start, irq
