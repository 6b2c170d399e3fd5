# The history on the whole machine on the headless host, running the demo cartridge.
kestrix_link_machine(${name} kestrix_headlesshost DEBUGGER)
add_dependencies(${name} roms)
