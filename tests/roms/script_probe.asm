; For the inspection and Lua tests: a frame interrupt handler that bumps a counter, and a main
; loop that reads a flag and, when something has set it, copies the counter into four bytes of
; work RAM and clears the flag again. Port A selects key row 13 (the a key on bits 0 and 4).
        .include "zenbo.inc"
        .include "testcart.inc"

ticks   = $F2           ; frame interrupts taken, bumped at bump
flag    = $F3           ; read at poll; non-zero asks for a copy
buffer  = $0200         ; 4 bytes: the copies of ticks, written from buffer+3 down

        * = $8000
start   lda #$FF
        sta result
        lda #0
        sta ticks
        sta flag
        #keyrow ROW_KEYS13
        #frameirq
        lda #0
        sta result
loop    nop
poll    lda flag
        beq loop
        ldx #3
fill    lda ticks
        sta buffer,x
        dex
        bpl fill
        lda #0
        sta flag
        jmp loop

never   jmp never               ; not reached

irq     pha
        lda VDP_STATUS
bump    inc ticks
        pla
        rti

        .fill $8FFC - *, $FF
        .word start, irq
