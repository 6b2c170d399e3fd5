# The line renderers, sprites and the scheduler's frame on the headless host, without the CPU.
kestrix_link_machine(${name} kestrix_headlesshost DEBUGGER)
add_dependencies(${name} roms)
