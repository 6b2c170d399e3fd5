# The cartridge's inspection (the profile, the coverage and the lint of debug/) on the whole
# machine on the headless host, running the demo cartridge as kestrix-headless runs it.
kestrix_link_machine(${name} kestrix_headlesshost DEBUGGER)
add_dependencies(${name} roms)
