# kestrix-headless: the machine on the headless host, for scripts and end-to-end tests. The
# program defines its own Debug6502 (a debugger stop ends the run), which takes the place of the
# console debugger's weak one; the disassembler beside it is still used for traces and labels.
add_executable(kestrix-headless ${CMAKE_CURRENT_LIST_DIR}/kestrix-headless.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/tool_common.cpp)
kestrix_link_machine(kestrix-headless kestrix_headlesshost)
set_target_properties(kestrix-headless PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(kestrix-headless roms)
