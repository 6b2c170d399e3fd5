; VDP helpers of the demo: register sets, clearing, filling and copying video memory, and
; printing lists of texts into a name table.

; ---- Macros ----
; Copy count bytes from src in the cartridge to video memory at dest.
vcopyto .macro dest, src, count
        #vdpwaddr \dest
        #vcopyhere \src, \count
        .endm

; Copy count bytes from src to the current write address.
vcopyhere .macro src, count
        lda #<\src
        sta ptr
        lda #>\src
        sta ptr+1
        lda #<\count
        sta cnt
        lda #>\count
        sta cnt+1
        jsr vcopy
        .endm

; Write the byte value count times into video memory from dest on.
vfillto .macro dest, value, count
        #vdpwaddr \dest
        lda #<\count
        sta cnt
        lda #>\count
        sta cnt+1
        lda #\value
        jsr vfill
        .endm

; Print the text list at list with offset ofs added to each character.
print   .macro list, ofs
        lda #\ofs
        sta textofs
        lda #<\list
        sta ptr
        lda #>\list
        sta ptr+1
        jsr prints
        .endm

; Load the eight registers of the table at regs (the display stays off until display_on).
setregs .macro regs
        lda #<\regs
        sta ptr
        lda #>\regs
        sta ptr+1
        jsr vdp_regs
        .endm

; One entry of a text list: the name-table address, the text and its end mark.
text    .macro addr, txt
        .word \addr
        .text \txt, 0
        .endm
; The same, centred on row row of a 32-column graphics I screen.
g1centre .macro row, txt
        #text g1at((32 - len(\txt)) / 2, \row), \txt
        .endm
; The header of page n on a 32-column screen (graphics I, multicolour's graphics I rows): its
; name centred on row 1 and its number at the right.
g1header .macro n
        #g1centre 1, page_names[\n]
        #text g1at(27, 1), pagenum(\n)
        .endm
; The footer on a 32-column screen: the page keys centred on row 22.
g1footer .macro
        #g1centre 22, FOOTER
        .endm
; A list ends with a high address byte of $FF.
textend .macro
        .word $FFFF
        .endm

; ---- vdp_regs: writes R0..R7 from the 8 bytes at ptr; R1 goes in with the display and the
; frame interrupt off and is kept in r1val for display_on. Writing R0 and R1 first settles the
; mode, so R2..R6 are decoded with the new mode's masks. A page is drawn without the frame
; interrupt: its handler reads the status, which on the console would abandon a control pair
; the drawing had half written. ----
vdp_regs
        ldy #0
-       lda (ptr),y
        cpy #1
        bne +
        sta r1val
        and #$FF - R1_ENABLE - R1_IRQ
+       sta VDP_CTRL
        tya
        ora #VDP_REG
        sta VDP_CTRL
        iny
        cpy #8
        bne -
        rts

; ---- display_on: R1 = r1val: the display and the page's frame interrupt on ----
display_on
        lda r1val
set_r1  sta VDP_CTRL
        lda #VDP_REG | 1
        sta VDP_CTRL
        rts

; ---- display_early: the display on while the page is still being drawn, the frame interrupt
; still off ----
display_early
        lda r1val
        and #$FF - R1_IRQ
        jmp set_r1

; ---- vgap: 14 cycles with its JSR. Between two video-memory accesses made while the chip
; draws the picture it leaves the 8 us (16 cycles, with the store) the chip needs in the
; graphics modes. ----
vgap    nop
        rts

; ---- vwaddr: sets the VDP write address to A (low) and X (high) ----
vwaddr  sta VDP_CTRL
        txa
        ora #VDP_WRITE
        sta VDP_CTRL
        rts

; ---- vclear: 0 in all 16 KB of video memory, then an empty sprite attribute table ----
vclear  #vdpwaddr $0000
        lda #0
        tax
        ldy #$40
-       sta VDP_DATA_W
        inx
        bne -
        dey
        bne -
        #vdpwaddr SPRATTR
        lda #SPRITE_END
        sta VDP_DATA_W
        rts

; ---- vfill: writes A cnt times (1..65535) from the write address on ----
vfill   ldx cnt
        ldy cnt+1
        cpx #0
        beq +
        iny                     ; a partial page counts as one more pass of the outer loop
+
-       sta VDP_DATA_W
        dex
        bne -
        dey
        bne -
        rts

; ---- vcopy: copies cnt bytes from ptr (which it moves on) to the write address ----
vcopy   ldy #0
        ldx cnt+1
        beq _tail
_page   lda (ptr),y
        sta VDP_DATA_W
        iny
        bne _page
        inc ptr+1
        dex
        bne _page
_tail   ldx cnt
        beq _done
_byte   lda (ptr),y
        sta VDP_DATA_W
        iny
        dex
        bne _byte
_done   rts

; ---- prints: prints the text list at ptr. Each entry: address (word), text, 0; an address
; whose high byte is $FF ends the list. textofs is added to each character code. ----
prints  ldy #1
        lda (ptr),y
        cmp #$FF
        beq _done
        dey
        lda (ptr),y
        sta VDP_CTRL
        iny
        lda (ptr),y
        ora #VDP_WRITE
        sta VDP_CTRL
        iny
_char   lda (ptr),y
        beq _end
        clc
        adc textofs
        sta VDP_DATA_W
        iny
        bne _char
_end    iny                     ; past the end mark: the next entry
        tya
        clc
        adc ptr
        sta ptr
        bcc prints
        inc ptr+1
        jmp prints
_done   rts

; ---- putc: writes character A + textofs at the write address ----
putc    clc
        adc textofs
        sta VDP_DATA_W
        rts

; ---- puthex: writes A as two hexadecimal digits at the write address ----
puthex  pha
        lsr a
        lsr a
        lsr a
        lsr a
        jsr _digit
        pla
        and #$0F
_digit  cmp #10
        bcc +
        adc #'A' - '0' - 10 - 1 ; carry is set here
+       adc #'0'
        jmp putc

; ---- fontptr: ptr2 = the boot ROM font's 8 bytes for character A ($20..$5F) ----
fontptr sec
        sbc #$20
        sta ptr2
        lda #0
        asl ptr2
        rol a
        asl ptr2
        rol a
        asl ptr2
        rol a
        adc #>BOOT_FONT         ; carry is clear after the last ROL of a small value
        sta ptr2+1
        lda ptr2
        clc
        adc #<BOOT_FONT
        sta ptr2
        bcc +
        inc ptr2+1
+       rts

; ---- g1_base: the frame shared by the graphics I pages. Clears video memory, loads the
; font at names $20..$5F and again at $A0..$DF, the frame tiles at $01..$06, draws the frame
; round the screen and the footer; each page's texts hold its header. ----
g1_base jsr vclear
        #vcopyto G1_PATTERNS + $20 * 8, BOOT_FONT, 512
        #vcopyto G1_PATTERNS + $A0 * 8, BOOT_FONT, 512
        #vcopyto G1_PATTERNS + T_TL * 8, frame_tiles, 6 * 8
        #vcopyto G1_PATTERNS + T_LEFT * 8, arrow_tiles, 4 * 8
        #vcopyto G1_PATTERNS + (T_LEFT + $80) * 8, arrow_tiles, 4 * 8
        ; top and bottom edges
        #vdpwaddr g1at(0, 0)
        lda #T_TL
        ldx #T_TR
        jsr g1_edge
        #vdpwaddr g1at(0, 23)
        lda #T_BL
        ldx #T_BR
        jsr g1_edge
        ; left and right edges, rows 1..22
        lda #<g1at(0, 1)
        sta ptr2
        lda #>g1at(0, 1)
        sta ptr2+1
        ldy #22
-       lda ptr2
        ldx ptr2+1
        jsr vwaddr
        lda #T_V
        sta VDP_DATA_W
        lda ptr2
        clc
        adc #31
        ldx ptr2+1
        bcc +
        inx
+       jsr vwaddr
        lda #T_V
        sta VDP_DATA_W
        lda ptr2
        clc
        adc #32
        sta ptr2
        bcc +
        inc ptr2+1
+       dey
        bne -
        #print g1_help, 0
        rts

; g1_edge: a frame edge row: A (left corner), 30 edge tiles, X (right corner).
g1_edge sta VDP_DATA_W
        lda #T_H
        ldy #30
-       sta VDP_DATA_W
        dey
        bne -
        stx VDP_DATA_W
        rts

g1_help #g1footer
        #textend
