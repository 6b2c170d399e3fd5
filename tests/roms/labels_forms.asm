; Labels of every kind the assembler writes to its label files, for the label readers and the
; disassembler's --labels: locations in code and in zero page, a scope with a label inside,
; constants written in decimal and in hex, and values that name no address.
        .include "zenbo.inc"
        .include "testcart.inc"

count   = 24            ; a decimal constant
mask    = $0F           ; a constant written in hex
wide    = $12345        ; wider than an address
text    = "hi"          ; values that are no number at all
flag    = true

ptr     = $20           ; 2 bytes in zero page

        * = $8000
start   lda #count
        sta ptr
        lda #>table
        sta ptr+1
loop    lda (ptr),y
        jsr sub.inner
        bne loop
        jmp (ptr)
        lda table,x
        sta VDP_DATA_W
done    jmp done

sub     .proc
        nop
inner   rts
        .pend

table   .byte 1, 2, 3

        .fill $8FFC - *, $FF
        .word start, start
