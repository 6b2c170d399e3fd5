; Page 6, sprites: a 16 x 16 ship made of three sprites (hull, cockpit, engine flame) over a
; night scene in graphics I. The arrow keys move it; SPACE, LEFT SHIFT or RIGHT SHIFT fire a
; shot (a fourth sprite) with a sound. The flame shows while the ship climbs.

SP_SPEED    = 2         ; pixels a frame
SP_SHOTSPEED = 6
SP_MINX     = 8
SP_MAXX     = 232
SP_MINY     = 31        ; a sprite's top line is its vertical position + 1: line 32, below
                        ; the header and the two lines of text (rows 1..3)
SP_MAXY     = 150
SP_OFF      = 192       ; vertical position below the screen: a sprite not shown

regs_sprites
        .byte $00, $80 | R1_ENABLE | R1_IRQ | R1_SIZE16, G1_NAMES / $400, G1_COLOURS / $40
        .byte G1_PATTERNS / $800, SPRATTR / $80, SPRPAT / $800, $01

sprites_colours
        .byte $71               ; frame: cyan on black
        .byte $F1               ; stars
        .byte $C1               ; hills: dark green
        .byte $2C               ; grass: green on dark green
        .fill 8, $F1            ; text
        .fill 8, $F1
        .fill 8, $B1            ; highlighted text
        .fill 4, $F1

; Stars: name-table offsets from column 1 of row 4 (rows 4..13, columns 1..30).
sp_stars
        .word 2, 19, 29, 39, 49, 67, 73, 86, 97, 107, 111, 116, 135, 164
        .word 178, 193, 205, 212, 235, 259, 262, 269, 271, 283, 289, 297, 306, 317
sp_stars_end

draw_sprites
        #setregs regs_sprites
        jsr g1_base
        #vcopyto G1_COLOURS, sprites_colours, 32
        #vcopyto G1_PATTERNS + T_BRICK * 8, scenery_group1, 24
        #vcopyto G1_PATTERNS + T_WAVE * 8, scenery_group2, 24
        #vcopyto G1_PATTERNS + T_CHECK * 8, scenery_group3, 24
        #vcopyto SPRPAT, spr_patterns, spr_patterns_end - spr_patterns
        ; the scene: stars, a row of hill tops, two rows of hill, two of grass, two of hill
        ldy #0
-       lda sp_stars,y
        clc
        adc #<g1at(1, 4)
        pha
        lda sp_stars+1,y
        adc #>g1at(1, 4)
        tax
        pla
        jsr vwaddr
        tya
        and #2
        lsr a
        adc #T_STAR1            ; small and big stars by turns
        sta VDP_DATA_W
        iny
        iny
        cpy #sp_stars_end - sp_stars
        bne -
        #vfillto g1at(1, 15), T_HILL, 30
        #vfillto g1at(1, 16), T_HILLS, 30
        #vfillto g1at(1, 17), T_HILLS, 30
        #vfillto g1at(1, 18), T_GRASS, 30
        #vfillto g1at(1, 19), T_GRASS, 30
        #vfillto g1at(1, 20), T_HILLS, 30
        #vfillto g1at(1, 21), T_HILLS, 30
        #print sprites_texts, 0
        lda #120
        sta shipx
        lda #96
        sta shipy
        lda #0
        sta shotlive
        jsr spr_attrs
        jmp page_done

sprites_texts
        #g1header PG_SPRITES
        #g1centre 2, "ARROWS MOVE THE SHIP, SPACE OR"
        #g1centre 3, "SHIFT FIRES. 16 X 16 SPRITES"
        #textend

; ---- spr_frame: once a frame on the sprite page: move, fire, move the shot, show ----
spr_frame
        lda keys + K14
        and #PAD_LEFT
        bne +
        lda shipx
        sec
        sbc #SP_SPEED
        cmp #SP_MINX
        bcc +
        sta shipx
+       lda keys + K14
        and #PAD_RIGHT
        bne +
        lda shipx
        clc
        adc #SP_SPEED
        cmp #SP_MAXX + 1
        bcs +
        sta shipx
+       lda keys + K14
        and #PAD_UP
        bne +
        lda shipy
        sec
        sbc #SP_SPEED
        cmp #SP_MINY
        bcc +
        sta shipy
+       lda keys + K14
        and #PAD_DOWN
        bne +
        lda shipy
        clc
        adc #SP_SPEED
        cmp #SP_MAXY + 1
        bcs +
        sta shipy
+       jsr spr_fire
        lda shotlive
        beq +
        lda shoty
        sec
        sbc #SP_SHOTSPEED
        sta shoty
        bcc _gone               ; off the top
        cmp #SP_MINY            ; the shot, too, stays out of the texts
        bcs +
_gone   lda #0
        sta shotlive
+       jmp spr_attrs

; spr_fire: a new shot and the fire sound when a fire key goes down and no shot is flying.
spr_fire
        ldx #K11
        lda #$0C                ; SPACE
        jsr key_pressed
        bcs _fire
        ldx #K13
        lda #PAD_FIRE           ; LEFT SHIFT
        jsr key_pressed
        bcs _fire
        ldx #K14
        lda #PAD_FIRE           ; RIGHT SHIFT
        jsr key_pressed
        bcs _fire
        rts
_fire   lda shotlive
        bne +
        lda shipx
        sta shotx
        lda shipy
        sec
        sbc #8
        cmp #SP_MINY            ; no room for a shot above a ship at the top
        bcc +
        sta shoty
        lda #1
        sta shotlive
+       jmp snd_fire

; spr_attrs: the sprite attribute table: cockpit, hull, flame (while climbing), shot.
spr_attrs
        #vdpwaddr SPRATTR
        lda shipy
        ldx shipx
        ldy #4                  ; cockpit: cyan
        jsr _entry
        .byte 7
        lda shipy
        ldx shipx
        ldy #0                  ; hull: white
        jsr _entry
        .byte 15
        lda keys + K14
        and #PAD_UP
        beq +
        lda #SP_OFF
        bne ++
+       lda shipy
+       ldx shipx
        ldy #8                  ; flame: light red
        jsr _entry
        .byte 9
        lda shotlive
        beq +
        lda shoty
        bne ++
+       lda #SP_OFF
+       ldx shotx
        ldy #12                 ; shot: yellow
        jsr _entry
        .byte 11
        lda #SPRITE_END
        sta VDP_DATA_W
        rts
; _entry: one attribute entry: A = vertical, X = horizontal, Y = pattern name, and the
; colour in the byte after the JSR, which it skips on return.
; The display is on: the stores are spaced as the chip needs while it draws.
_entry  sta VDP_DATA_W
        jsr vgap
        stx VDP_DATA_W
        jsr vgap
        sty VDP_DATA_W
        pla
        sta ptr2
        pla
        sta ptr2+1
        ldy #1
        lda (ptr2),y
        sta VDP_DATA_W
        inc ptr2
        bne +
        inc ptr2+1
+       lda ptr2+1
        pha
        lda ptr2
        pha
        rts
