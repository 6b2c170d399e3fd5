; Placeholder demo cartridge (4 KB).
        .include "zenbo.inc"
        * = $8000
start   jmp start
irq     rti
        .fill $8FFC - *, $FF
        .word start, irq
