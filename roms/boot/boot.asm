; Zenbo boot ROM: 2048 bytes at $F800 with the CPU's vectors in its last six bytes.
        .include "zenbo.inc"

        * = $F800
reset   sei
        cld
        ldx #$FF
        txs
        ; display off, frame interrupt off
        #vdpreg 1, $80
        ; clear work RAM (one copy: writes land in all four mirrors)
        lda #0
        tax
clrram  sta $0000,x
        sta $0100,x
        sta $0200,x
        sta $0300,x
        inx
        bne clrram
        ; clear VRAM
        #vdpwaddr $0000
        ldy #$40
        lda #0
clrv    sta VDP_DATA_W
        inx
        bne clrv
        dey
        bne clrv
        lda VDP_STATUS
        jmp (CART_START)

irq     jmp (CART_IRQ)
nmi     rti

        .fill $FFFA - *, $FF
        .word nmi, reset, irq
