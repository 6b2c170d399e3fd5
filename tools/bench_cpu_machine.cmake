# The CPU core in the whole machine on the headless host, running the program of bench_cpu.asm
# (assembled by bench_cpu.cmake) from the boot ROM.
kestrix_link_machine(${name} kestrix_headlesshost DEBUGGER)
add_dependencies(${name} roms bench_cpu_program)
