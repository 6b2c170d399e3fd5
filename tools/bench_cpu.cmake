# The CPU core alone on a flat 64 KB bus, running the program of bench_cpu.asm.
kestrix_rom(${CMAKE_CURRENT_SOURCE_DIR}/bench_cpu.asm ${CMAKE_BINARY_DIR}/tools/bench_cpu.bin)
add_custom_target(bench_cpu_program DEPENDS ${CMAKE_BINARY_DIR}/tools/bench_cpu.bin)
add_dependencies(${name} bench_cpu_program)
target_link_libraries(${name} PRIVATE kestrix_cpu_alone)
