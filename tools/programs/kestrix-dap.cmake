# kestrix-dap: the Debug Adapter Protocol server. The program defines its own Debug6502 (the
# machine entering its debugger at $FFFF is an exception stop). JSON is Debian's nlohmann-json
# (a header library).
#
# It carries two hosts and picks one at launch ('window'): the headless host, or the window host
# with its audio output that kestrix uses. Each host's sources are compiled again for it with
# their entry points (host/zenbosdl.h's, which both define) under a prefix, headless_ or
# window_; dap_host.cpp supplies the entry points the machine calls and forwards each to the
# host chosen.
find_package(nlohmann_json 3 REQUIRED)
set(kestrix_dap_host_entries init_sdl sdl_reset sdl_quit sdl_getticks sdl_state_ticks
    sdl_set_state_ticks Joysticks RefreshScreen)
function(kestrix_dap_host name prefix)
  add_library(${name} OBJECT ${ARGN})
  foreach(entry ${kestrix_dap_host_entries})
    target_compile_definitions(${name} PRIVATE ${entry}=${prefix}${entry})
  endforeach()
  target_link_libraries(${name} PRIVATE kestrix_render kestrix_debug kestrix_sound PNG::PNG)
endfunction()
kestrix_dap_host(kestrix_dap_headless headless_ ${CMAKE_SOURCE_DIR}/host/headless.cpp
                 ${CMAKE_SOURCE_DIR}/host/framekit.cpp)
kestrix_dap_host(kestrix_dap_window window_ ${CMAKE_SOURCE_DIR}/host/sdl.cpp)

add_executable(kestrix-dap ${CMAKE_CURRENT_LIST_DIR}/kestrix-dap.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/dap_wire.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/dap_session.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/dap_variables.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/dap_host.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/tool_common.cpp
                           $<TARGET_OBJECTS:kestrix_dap_headless>
                           $<TARGET_OBJECTS:kestrix_dap_window>)
kestrix_link_machine(kestrix-dap kestrix_audio)
target_include_directories(kestrix-dap PRIVATE ${CMAKE_SOURCE_DIR}/sound ${CMAKE_SOURCE_DIR}/host)
target_link_libraries(kestrix-dap PRIVATE nlohmann_json::nlohmann_json Threads::Threads PNG::PNG)
set_target_properties(kestrix-dap PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(kestrix-dap roms)
