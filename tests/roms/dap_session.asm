; Debug adapter session cartridge (4 KB): a main loop that calls subroutines of an included
; file, for the adapter's end-to-end tests. main adds counter (1 to 5) into total through
; addup, stores "A" at $0200, calls nested (which calls inner) and ends in the loop at done.
        .include "zenbo.inc"

counter = $10                   ; the loop's count, 0 to 5
total   = $11                   ; the sum of the counts so far
inflag  = $12                   ; set by inner
        * = CART_LOW
start   sei
        cld
        ldx #$FF
        txs
        lda #0
        sta counter
        sta total
        sta inflag

main    inc counter
        jsr addup
        lda counter
        cmp #5
        bne main
        lda #$41
        sta $0200
        jsr nested
done    jmp done
irq     rti

        .include "dap_sub.inc"

        .fill $8FFC - *, $FF
        .word start, irq
