; Keyboard input of the demo: the four key rows read through the PIA once a frame, tests for
; a key held, pressed (held now, not a frame ago), released and held alone, and the page keys.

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

; ---- only_key: X = row index, A = the key's bits, Y = 0 for the rows now or 4 for the rows a
; frame ago. C set when those bits are the only low bits of the four rows: the key held
; alone. Two keys held together can read as a third (A and 5 read as BACKSPACE too), so a key
; that must be deliberate is taken only alone. ----
only_key
        eor #$FF
        sta kmask               ; the key's row with only the key held
        stx tmp4
        sty tmp2
        ldx #3
_row    txa
        clc
        adc tmp2
        tay
        lda #$FF                ; every other row: nothing held
        cpx tmp4
        bne +
        lda kmask
+       cmp keys,y              ; keys, then oldkeys right after it
        bne _no
        dex
        bpl _row
        sec
        rts
_no     clc
        rts

; Which page keys each page obeys; index = page number.
NAV_STEP    = $01       ; RETURN next, BACKSPACE previous, when released
NAV_ALONE   = $02       ; ... and only when it was the only key held
NAV_DIGITS  = $04       ; 1..7 go to that page, when pressed
NAV_NO1     = $08       ; ... but 1, which reads as right + up
nav_modes
        .byte NAV_STEP | NAV_DIGITS             ; title
        .byte 0                                 ; text: its line editor takes the keys
        .byte NAV_STEP | NAV_DIGITS             ; graphics I
        .byte NAV_STEP | NAV_DIGITS             ; graphics II
        .byte NAV_STEP | NAV_DIGITS             ; multicolour
        .byte NAV_STEP | NAV_DIGITS | NAV_NO1   ; sprites: the arrows move the ship
        .byte NAV_STEP | NAV_ALONE              ; keyboard: it shows every key held
        .cerror * - nav_modes != NPAGES, "one entry a page"

KEY_RETURN  = $09       ; RETURN: row 7 bits 0 and 3
KEY_BKSP    = $09       ; BACKSPACE: row 13 bits 0 and 3

; ---- nav_keys: the page keys that the current page obeys (nav_modes) ----
nav_keys
        ldx page
        lda nav_modes,x
        sta navmode
        and #NAV_STEP
        beq _digits
        ldx #K7
        lda #KEY_RETURN
        jsr step_key
        bcs next_page
        ldx #K13
        lda #KEY_BKSP
        jsr step_key
        bcs prev_page
_digits lda navmode
        and #NAV_DIGITS
        beq _none
        ldy #0                  ; digit keys 1..7
        lda navmode
        and #NAV_NO1
        beq _digit
        iny                     ; from 2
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
        lda tmp
        jmp goto_page

; step_key: X = row index, A = bits of RETURN or BACKSPACE. C set when the key has just been
; let go, and (with NAV_ALONE) was the only key held the frame before.
step_key
        stx tmp2
        sta tmp
        jsr key_released
        bcc +
        lda navmode
        and #NAV_ALONE
        beq +                   ; C is still set
        ldx tmp2
        lda tmp
        ldy #4                  ; the rows a frame ago
        jmp only_key
+       rts

; ---- next_page, prev_page: go to the page after or before this one, round the seven ----
next_page
        ldx page
        inx
        cpx #NPAGES
        bcc +
        ldx #0
+       txa
        jmp goto_page
prev_page
        ldx page
        dex
        bpl +
        ldx #NPAGES - 1
+       txa
        jmp goto_page

; Digits 1..7: their key row and bits.
digit_rows
        .byte K14, K13, K13, K13, K13, K13, K7
digit_bits
        .byte $0C, $30, $60, $28, $48, $50, $06
