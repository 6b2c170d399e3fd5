; CPU benchmark program: a steady mix of the work a cartridge's main loop does, repeated
; forever. Each pass fills a 256-byte table from a shift-register generator, sums it with a
; 16-bit carry chain, runs a shift-and-add multiply over pairs of its bytes, copies it through
; pointers, and classifies and rescales every byte with compare and subtract. Data lives in the
; 1 KB of work RAM (zero page, and tables at $0200 and $0300). It touches no port, so only the
; memory decoders' RAM paths are exercised, and it keeps interrupts masked.
;
; The image is a 16 KB cartridge with the boot ROM's entry convention: the start address at
; CART_START and the IRQ handler's at CART_IRQ.
        .include "zenbo.inc"

; ---- Zero-page variables ----
seed    = $10           ; shift-register state (never 0)
sum     = $12           ; 2 bytes: checksum of the table
mula    = $14           ; multiplier; low byte of the product afterwards
mulb    = $15           ; multiplicand
prodhi  = $16           ; high byte of the product
total   = $18           ; 2 bytes: running total of the products
count   = $1A           ; bytes of the table at or above $80
passes  = $1B           ; 2 bytes: completed passes
srcptr  = $20           ; 2 bytes: copy source
dstptr  = $22           ; 2 bytes: copy destination

table   = WORKRAM + $0200
copy    = WORKRAM + $0300

        * = CART_LOW

reset   sei
        cld
        ldx #$FF
        txs
        lda #$A5
        sta seed
        lda #<table
        sta srcptr
        lda #>table
        sta srcptr+1
        lda #<copy
        sta dstptr
        lda #>copy
        sta dstptr+1
        lda #0
        sta passes
        sta passes+1

main    jsr fill
        jsr checksum
        jsr products
        jsr copytable
        jsr classify
        inc passes
        bne main
        inc passes+1
        jmp main

; The table from an 8-bit Galois shift register (taps $1D).
fill    ldx #0
-       lda seed
        asl a
        bcc +
        eor #$1D
+       sta seed
        sta table,x
        inx
        bne -
        rts

; sum = the 16-bit sum of the table's bytes, read through the source pointer.
checksum
        lda #0
        sta sum
        sta sum+1
        tay
-       lda (srcptr),y
        clc
        adc sum
        sta sum
        bcc +
        inc sum+1
+       iny
        bne -
        rts

; total += table[2i] * table[2i+1] for the first 32 pairs.
products
        lda #0
        sta total
        sta total+1
        ldy #0
-       lda table,y
        sta mula
        lda table+1,y
        sta mulb
        jsr multiply
        clc
        lda mula
        adc total
        sta total
        lda prodhi
        adc total+1
        sta total+1
        iny
        iny
        cpy #64
        bne -
        rts

; prodhi:mula = mula * mulb, by shifting the multiplier out through the carry.
multiply
        lda #0
        ldx #8
        lsr mula
-       bcc +
        clc
        adc mulb
+       ror a
        ror mula
        dex
        bne -
        sta prodhi
        rts

; The table copied through both pointers, last byte first.
copytable
        ldy #0
-       dey
        lda (srcptr),y
        sta (dstptr),y
        tya
        bne -
        rts

; count = bytes at or above $80; each copied byte is lowered by $10, bit 0 kept in bit 7.
classify
        ldx #0
        stx count
-       lda copy,x
        cmp #$80
        bcc +
        inc count
+       sec
        sbc #$10
        lsr a
        bcc +
        ora #$80
+       sta copy,x
        inx
        bne -
        rts

irq     rti

        * = CART_START
        .word reset, irq
