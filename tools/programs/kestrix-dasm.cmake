# kestrix-dasm: lists a ROM image with the debugger's disassembler, which reads through the
# machine's Rd6502, so the program links the whole machine on the headless host, and the console
# debugger for the core's Debug6502, which a listing never reaches.
add_executable(kestrix-dasm ${CMAKE_CURRENT_LIST_DIR}/kestrix-dasm.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/tool_common.cpp)
kestrix_link_machine(kestrix-dasm kestrix_headlesshost DEBUGGER)
set_target_properties(kestrix-dasm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
