# kestrix-dap: the Debug Adapter Protocol server, the machine on the headless host. The program
# defines its own Debug6502 (the machine entering its debugger at $FFFF is an exception stop).
# JSON is Debian's nlohmann-json (a header library).
find_package(nlohmann_json 3 REQUIRED)
add_executable(kestrix-dap ${CMAKE_CURRENT_LIST_DIR}/kestrix-dap.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/dap_wire.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/dap_session.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/dap_inspect.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/tool_common.cpp)
kestrix_link_machine(kestrix-dap kestrix_headlesshost)
target_include_directories(kestrix-dap PRIVATE ${CMAKE_SOURCE_DIR}/sound)
target_link_libraries(kestrix-dap PRIVATE nlohmann_json::nlohmann_json Threads::Threads)
set_target_properties(kestrix-dap PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(kestrix-dap roms)
