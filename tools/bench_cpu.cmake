# The CPU core alone on a flat 64 KB bus, running the program of bench_cpu.asm.
kestrix_rom(${CMAKE_CURRENT_SOURCE_DIR}/bench_cpu.asm ${CMAKE_BINARY_DIR}/tools/bench_cpu.bin)
add_custom_target(bench_cpu_program DEPENDS ${CMAKE_BINARY_DIR}/tools/bench_cpu.bin)
add_dependencies(${name} bench_cpu_program)
# The core on the flat bus of flat_bus.h, inline as the machine's decoders are.
kestrix_cpu_library(bench_cpu_core STATIC flat_bus.h ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(${name} PRIVATE bench_cpu_core)
