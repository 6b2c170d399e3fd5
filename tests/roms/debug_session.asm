; Debugger session cartridge (4 KB): fixed code at fixed addresses for the debugger's end-to-end
; test. The set-up leaves every register, the stack top, zero page, the VDP registers and the
; first 256 bytes of video memory in a known state whatever the boot ROM did, with interrupts
; masked, then reaches main ($8020). main counts X to 3 in $10, stores "A" at $0200 and ends
; in the loop at done ($802E).
        .include "zenbo.inc"

        * = CART_LOW
start   sei
        cld
        ldx #$FF
        txs
        jmp setup               ; not a subroutine: it clears the stack page
ready   lda #$26                ; P = R, I and Z: B and D clear whatever came before
        pha
        plp
        lda #$00
        tax
        tay
        sta STACKPAGE+$FF       ; the byte that pha left
        .fill $8020 - *, $EA    ; nop up to main

        * = $8020
main    ldx #$00                ; $8020
loop    inx                     ; $8022
        stx $10                 ; $8023
        cpx #$03                ; $8025
        bne loop                ; $8027
        lda #$41                ; $8029
        sta $0200               ; $802B
done    jmp done                ; $802E
irq     rti                     ; $8031
        .fill $8040 - *, $EA

; Zero page, the stack page and $0200-$02FF cleared, "Kestrix!" at $20, the VDP registers set, and the
; 272 bytes of vram_text written from $3FF0 on, so that the write address wraps to $0000 after
; the first 16.
setup   lda #0
        tax
-       sta $00,x
        sta STACKPAGE,x
        sta $0200,x
        inx
        bne -
        ldx #7
-       lda zptext,x
        sta $20,x
        dex
        bpl -
        lda VDP_STATUS          ; the control port back at its first byte
        ldx #0
-       lda vdpregs,x
        sta VDP_CTRL
        txa
        ora #VDP_REG
        sta VDP_CTRL
        inx
        cpx #8
        bne -
        #vdpwaddr $3FF0
        ldx #0
-       lda vram_text,x
        sta VDP_DATA_W
        inx
        bne -
-       lda vram_text+$100,x
        sta VDP_DATA_W
        inx
        cpx #16
        bne -
        jmp ready

zptext  .text "Kestrix!"
; R0-R7: graphics I, 16 KB, display on, frame interrupt off.
vdpregs .byte $00, $C0, $0E, $FF, $03, $76, $03, $F4

        .fill $8100 - *, $FF
vram_text                       ; 16 bytes at $3FF0, then 256 from $0000
        .text "end of video RAM"
        .text "Zenbo video RAM "
        .byte range($00, $F0)

        .fill $8FFC - *, $FF
        .word start, irq
