; Keyboard input of the demo: the four key rows read through the PIA once a frame, tests for
; a key held, pressed (held now, not a frame ago) and released, and the page keys.

; Key-row indices into keys and oldkeys, and the PIA row-select patterns in the same order.
K7      = 0
K11     = 1
K13     = 2
K14     = 3
row_select
        .byte ROW_KEYS7, ROW_RIGHTPAD, ROW_KEYS13, ROW_LEFTPAD

; ---- pia_init: both PIA ports to their data registers: port A selects a key row, port B
; reads the row and carries bytes to the sound chip. (The data-direction registers play no
; part on this console.) ----
pia_init
        lda #PIA_DATA
        sta PIA_CRA
        sta PIA_CRB
        rts

; ---- read_keys: keys -> oldkeys, then each row selected on port A and read on port B ----
read_keys
        ldx #3
-       lda keys,x
        sta oldkeys,x
        lda row_select,x
        sta PIA_PA
        lda PIA_PB
        sta keys,x
        dex
        bpl -
        rts

; ---- key_held: X = row index, A = the key's bits. C set when all its bits are low. ----
key_held
        sta kmask
        lda keys,x
        and kmask
        beq +
        clc
        rts
+       sec
        rts

; ---- key_pressed: as key_held, but only on the first frame the key is held ----
key_pressed
        sta kmask
        lda oldkeys,x
        and kmask
        beq _no                 ; already held a frame ago
        lda keys,x
        and kmask
        bne _no
        sec
        rts
_no     clc
        rts

; ---- key_released: C set on the first frame after the key was let go ----
key_released
        sta kmask
        lda oldkeys,x
        and kmask
        bne _no                 ; not held a frame ago
        lda keys,x
        and kmask
        beq _no                 ; still held
        sec
        rts
_no     clc
        rts

; ---- nav_keys: RETURN (released) next page, BACKSPACE (released) previous page, 1..7
; (pressed) that page but on the keyboard page, and 1 not on the sprite page ----
nav_keys
        ldx #K7
        lda #$09                ; RETURN: row 7 bits 0 and 3
        jsr key_released
        bcc +
        ldx page
        inx
        cpx #NPAGES
        bcc _go
        ldx #0
        beq _go
+       ldx #K13
        lda #$09                ; BACKSPACE: row 13 bits 0 and 3
        jsr key_released
        bcc +
        ldx page
        dex
        bpl _go
        ldx #NPAGES - 1
        bne _go
+       lda page
        cmp #PG_KEYBOARD
        beq _none
        ldy #0                  ; digit keys 1..7
        cmp #PG_SPRITES
        bne _digit
        iny                     ; the sprite page starts at 2
_digit  sty tmp
        ldx digit_rows,y
        lda digit_bits,y
        jsr key_pressed
        bcs _digit_go
        ldy tmp
        iny
        cpy #NPAGES
        bne _digit
_none   rts
_digit_go
        ldx tmp
_go     txa
        jmp goto_page

; Digits 1..7: their key row and bits.
digit_rows
        .byte K14, K13, K13, K13, K13, K13, K7
digit_bits
        .byte $0C, $30, $60, $28, $48, $50, $06
