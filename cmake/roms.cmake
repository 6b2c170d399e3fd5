# Assembles 6502 sources with 64tass. Every ROM byte the project uses is built from source here.
find_program(TASS 64tass REQUIRED)
set(KESTRIX_ROM_INCLUDE ${CMAKE_SOURCE_DIR}/roms/include)
file(GLOB KESTRIX_ROM_INCLUDES CONFIGURE_DEPENDS ${KESTRIX_ROM_INCLUDE}/*.inc)
# What the test cartridges (tests/roms/*.asm) share among themselves.
set(KESTRIX_TEST_ROM_DIR ${CMAKE_SOURCE_DIR}/tests/roms)
file(GLOB KESTRIX_TEST_ROM_INCLUDES CONFIGURE_DEPENDS ${KESTRIX_TEST_ROM_DIR}/include/*.inc)

# kestrix_rom(<source> <output>): raw binary <output>, its label files in both of the
# assembler's forms, <output minus ext>.lbl ("name = $hex") and .vice ("al hex .name"), and its
# listing with line numbers, .lst, which kestrix-headless --coverage and kestrix-dap read.
# A test cartridge also finds the files of tests/roms/include.
function(kestrix_rom src out)
  get_filename_component(dir ${out} DIRECTORY)
  get_filename_component(stem ${out} NAME_WLE)
  get_filename_component(src_dir ${src} DIRECTORY)
  set(includes -I ${KESTRIX_ROM_INCLUDE} -I ${CMAKE_CURRENT_SOURCE_DIR})
  set(depends ${src} ${KESTRIX_ROM_INCLUDES})
  if(src_dir STREQUAL KESTRIX_TEST_ROM_DIR)
    list(APPEND includes -I ${KESTRIX_TEST_ROM_DIR}/include)
    list(APPEND depends ${KESTRIX_TEST_ROM_INCLUDES})
  endif()
  add_custom_command(
    OUTPUT ${out} ${dir}/${stem}.lbl ${dir}/${stem}.vice ${dir}/${stem}.lst
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${TASS} --quiet --nostart --long-branch -Wall ${includes}
            -o ${out} -l ${dir}/${stem}.lbl --vice-labels -l ${dir}/${stem}.vice
            -L ${dir}/${stem}.lst --line-numbers ${src}
    DEPENDS ${depends}
    COMMENT "Assembling ${stem}"
    VERBATIM)
endfunction()
