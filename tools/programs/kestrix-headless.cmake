# kestrix-headless: the machine on the headless host, for scripts and end-to-end tests. The
# program defines its own Debug6502 (a debugger stop ends the run) and links no console debugger
# (kestrix_link_machine without DEBUGGER), so it can never become a silently interactive runner;
# it uses the disassembler (debug/dasm.cpp) for traces and labels.
#
# Its Lua scripts run on Debian's Lua 5.4 built as C++ (liblua5.4-c++), so that a Lua error
# raised inside a kx function unwinds the C++ frames it crosses as an exception.
find_path(LUA54_INCLUDE_DIR lua5.4/lua.h REQUIRED)
find_library(LUA54_CXX_LIBRARY lua5.4-c++ REQUIRED)
add_executable(kestrix-headless ${CMAKE_CURRENT_LIST_DIR}/kestrix-headless.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/headless_options.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/headless_keys.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/headless_driver.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/headless_wav.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/headless_lua.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/headless_trace.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/headless_reports.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/tool_common.cpp)
kestrix_link_machine(kestrix-headless kestrix_headlesshost)
target_include_directories(kestrix-headless PRIVATE ${LUA54_INCLUDE_DIR})
target_link_libraries(kestrix-headless PRIVATE ${LUA54_CXX_LIBRARY})
set_target_properties(kestrix-headless PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(kestrix-headless roms)
