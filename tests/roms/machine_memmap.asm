; The memory map as the CPU sees it: work-RAM mirrors, dropped writes to ROM and empty ranges,
; the PIA's read-only addresses, and the VDP's ports and their mirrors. Each observation is one
; byte of out, in the order of the test's table; result is 0 once all are stored.
        .include "zenbo.inc"
        .include "testcart.inc"

ptr     = $40           ; zero-page pointer, written through its mirror at $0C40
out     = $0200

        * = $8000
start   lda #$FF
        sta result
        ldx #0
        ; 0-2: a work-RAM write lands in all four copies
        lda #$5A
        sta $0123
        lda $0523
        jsr put
        lda $0923
        jsr put
        lda $0D23
        jsr put
        ; 3: the CPU's straight reads of a zero-page pointer see a write made through a mirror
        lda #$77
        sta $0700               ; lands at $0300
        lda #<$0300
        sta $0C40               ; lands at ptr
        lda #>$0300
        sta $0C41
        ldy #0
        lda (ptr),y
        jsr put
        ; 4-8: writes to the cartridge, the boot ROM and the empty ranges are dropped
        lda #$00
        sta $8000
        lda $8000
        jsr put
        sta $F800
        lda $F800
        jsr put
        sta $4000
        lda $4000
        jsr put
        sta $C000
        lda $C000
        jsr put
        sta $F7FF
        lda $F7FF
        jsr put
        ; 9-14: PIA addresses other than port B read the image; port B reads the key rows
        lda $1000
        jsr put
        lda $1001
        jsr put
        lda $1003
        jsr put
        lda $1002
        jsr put
        lda $1006
        jsr put
        lda $1FFE
        jsr put
        ; 15-16: the VDP's write ports read as the image
        lda $3000
        jsr put
        lda $3001
        jsr put
        ; 17-18: VDP data written through the port and its mirror at $3FFE, read back through
        ; the read port and its mirror at $2FFE, the address set through $3001 and $3FFF
        lda #<$1234
        sta $3001
        lda #VDP_WRITE | >$1234
        sta $3001
        lda #$A5
        sta $3000
        lda #$B6
        sta $3FFE
        lda #$99
        sta $2000               ; the read ports take no writes
        sta $2FFE
        lda #<$1234
        sta $3FFF
        lda #>$1234
        sta $3FFF
        lda $2000
        jsr put
        lda $2FFE
        jsr put
        ; 19: the cartridge's image repeats through $8000-$BFFF
        lda $B000
        jsr put
        lda #0
        sta result
done    jmp done

put     sta out,x
        inx
        rts

irq     rti

        .fill $8FFC - *, $FF
        .word start, irq
