; The largest cartridge the machine maps: 32 KB, the first half at $8000 with the entry words,
; the second at $4000. The code in the first half checks the first and last bytes of the second
; half; result is 0 when both read as written, and the backdrop turns green (red on a fault).
        .include "zenbo.inc"
        .include "testcart.inc"

        * = 0                   ; file offset 0
        .logical CART_LOW
start   lda #$FF
        sta result
        lda #2                  ; a fault until both bytes are seen
        sta result
        lda first
        cmp #$A5
        bne fail
        dec result
        lda last
        cmp #$5A
        bne fail
        dec result
        #vdpreg 7, $02          ; medium green backdrop
done    jmp done
fail    #vdpreg 7, $08          ; medium red backdrop
        jmp done
irq     rti
        .fill CART_START - *, $FF
        .word start, irq
        .here

        .logical CART_HIGH      ; file offset $4000
first   .byte $A5
        .fill $7FFF - *, $EA
last    .byte $5A
        .here
