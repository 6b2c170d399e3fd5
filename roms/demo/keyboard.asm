; Page 7, the keyboard: every key of the matrix in a cell that lights up (black on yellow)
; while the key is held, and the four row bytes as read from port B, in hexadecimal and bit by
; bit (active low: 0 = held). A key on a bit pair reads as held when both its bits are low, so
; two keys held together can light a third that shares their bits, as on the console itself.

KB_LIT      = $80       ; text offset of the lit font copy (names $A0..$DF, $9C..$9F)

keyboard_colours
        .byte $74               ; frame
        .fill 2, $F4
        .byte $F4               ; arrows
        .fill 8, $F4            ; text
        .fill 7, $F4
        .byte $1A               ; lit arrows
        .fill 8, $1A            ; lit text
        .fill 4, $F4

draw_keyboard
        #setregs regs_g1
        jsr g1_base
        #vcopyto G1_COLOURS, keyboard_colours, 32
        #print keyboard_texts, 0
        jsr kbd_frame
        jmp page_done

keyboard_texts
        #g1header PG_KEYBOARD
        #text g1at(1, 15), "ARROWS"
        #text g1at(2, 17), "ROW  7"
        #text g1at(2, 18), "ROW 11"
        #text g1at(2, 19), "ROW 13"
        #text g1at(2, 20), "ROW 14"
        #textend

; ---- kbd_frame: once a frame: each key's cell lit or not, then the row bytes ----
kbd_frame
        jsr kbd_first
_key    bcs _rows
        ldy #2
        lda (ptr),y
        tax                     ; row index
        iny
        lda (ptr),y             ; bits
        jsr key_held
        lda #0
        bcc +
        lda #KB_LIT
+       sta textofs
        ldy #0
        lda (ptr),y
        sta VDP_CTRL
        iny
        lda (ptr),y
        ora #VDP_WRITE
        sta VDP_CTRL
        ldy #4                  ; the label
_char   lda (ptr),y
        beq _end
        clc
        adc textofs
        sta VDP_DATA_W
        iny
        bne _char
_end    jsr kbd_next
        jmp _key
_rows   ; the row bytes: hex at column 10, bits at column 14
        lda #0
        sta textofs
        ldx #0
-       stx tmp3
        lda kbd_rowaddr,x
        pha
        lda kbd_rowaddr+4,x
        tax
        pla
        jsr vwaddr
        ldx tmp3
        lda keys,x
        jsr puthex
        lda #' '
        jsr putc
        jsr putc
        ldx tmp3
        lda keys,x
        sta pat
        ldy #8
-       lda #'0' >> 1
        asl pat
        rol a                   ; '0' or '1'
        jsr putc
        dey
        bne -
        ldx tmp3
        inx
        cpx #4
        bne --
        rts

; Name-table addresses of the four row readings: low bytes, then high bytes.
kbd_rowaddr
        .byte <g1at(10, 17), <g1at(10, 18), <g1at(10, 19), <g1at(10, 20)
        .byte >g1at(10, 17), >g1at(10, 18), >g1at(10, 19), >g1at(10, 20)

; ---- kbd_first, kbd_next: walk kbd_keys with ptr, to its first entry or to the one after
; the entry at ptr. C set when ptr is at the end mark instead of an entry. Use A and Y. ----
kbd_first
        lda #<kbd_keys
        sta ptr
        lda #>kbd_keys
        sta ptr+1
        bne kbd_end             ; always: the table is not in the zero page
kbd_next
        ldy #4                  ; past the label and its end mark
-       lda (ptr),y
        iny
        cmp #0
        bne -
        tya
        clc
        adc ptr
        sta ptr
        bcc kbd_end
        inc ptr+1
kbd_end ldy #1
        lda (ptr),y             ; the address's high byte, $FF at the end mark
        cmp #$FF                ; C set only for $FF
        rts

; One key: its cell's name-table address, row index, bits, label.
key     .macro col, row, krow, bits, txt
        .word g1at(\col, \row)
        .byte \krow, \bits
        .text \txt, 0
        .endm

kbd_keys
        #key  1, 3, K14, $0C, " 1 "
        #key  4, 3, K13, $30, " 2 "
        #key  7, 3, K13, $60, " 3 "
        #key 10, 3, K13, $28, " 4 "
        #key 13, 3, K13, $48, " 5 "
        #key 16, 3, K13, $50, " 6 "
        #key 19, 3, K7,  $06, " 7 "
        #key 22, 3, K7,  $42, " 8 "
        #key 25, 3, K7,  $22, " 9 "
        #key 28, 3, K7,  $12, " 0 "
        #key  1, 5, K13, $18, " Q "
        #key  4, 5, K13, $0C, " W "
        #key  7, 5, K13, $14, " E "
        #key 10, 5, K13, $24, " R "
        #key 13, 5, K13, $44, " T "
        #key 16, 5, K7,  $05, " Y "
        #key 19, 5, K7,  $03, " U "
        #key 22, 5, K7,  $41, " I "
        #key 25, 5, K7,  $21, " O "
        #key 28, 5, K7,  $11, " P "
        #key  1, 7, K13, $11, " A "
        #key  4, 7, K13, $21, " S "
        #key  7, 7, K13, $41, " D "
        #key 10, 7, K13, $03, " F "
        #key 13, 7, K13, $05, " G "
        #key 16, 7, K7,  $44, " H "
        #key 19, 7, K7,  $24, " J "
        #key 22, 7, K7,  $14, " K "
        #key 25, 7, K7,  $0C, " L "
        #key 28, 7, K7,  $18, " ; "
        #key  1, 9, K13, $0A, " Z "
        #key  4, 9, K13, $12, " X "
        #key  7, 9, K13, $22, " C "
        #key 10, 9, K13, $42, " V "
        #key 13, 9, K13, $06, " B "
        #key 16, 9, K7,  $50, " N "
        #key 19, 9, K7,  $48, " M "
        #key 22, 9, K7,  $28, " , "
        #key 25, 9, K7,  $60, " . "
        #key 28, 9, K7,  $30, " / "
        #key  1, 11, K7,  $0A, " : "
        #key  5, 11, K13, $09, " BKSP "
        #key 12, 11, K7,  $09, " RETURN "
        #key 21, 11, K11, $0C, " SPACE "
        #key  1, 13, K13, $80, " LSHIFT "
        #key 10, 13, K14, $80, " RSHIFT "
        #key 19, 13, K7,  $80, " LCTRL "
        #key 26, 13, K11, $80, " TAB "
        #key  8, 15, K14, PAD_LEFT,  [' ', T_LEFT, ' ']
        #key 11, 15, K14, PAD_RIGHT, [' ', T_RIGHT, ' ']
        #key 14, 15, K14, PAD_UP,    [' ', T_UP, ' ']
        #key 17, 15, K14, PAD_DOWN,  [' ', T_DOWN, ' ']
        .word $FFFF
