# kestrix-headless: the machine on the headless host, for scripts and end-to-end tests. The
# program defines its own Debug6502 (a debugger stop ends the run) and uses the disassembler,
# which is an object of its own (debug/dasm.cpp), for traces and labels. The linker takes the
# console debugger's object only if something else of it were needed; that would show as a
# duplicate definition, never as a silently interactive runner.
add_executable(kestrix-headless ${CMAKE_CURRENT_LIST_DIR}/kestrix-headless.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/tool_common.cpp)
kestrix_link_machine(kestrix-headless kestrix_headlesshost)
set_target_properties(kestrix-headless PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(kestrix-headless roms)
