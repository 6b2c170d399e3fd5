# Assembles 6502 sources with 64tass. Every ROM byte the project uses is built from source here.
find_program(TASS 64tass REQUIRED)
set(KESTRIX_ROM_INCLUDE ${CMAKE_SOURCE_DIR}/roms/include)
file(GLOB KESTRIX_ROM_INCLUDES CONFIGURE_DEPENDS ${KESTRIX_ROM_INCLUDE}/*.inc)

# kestrix_rom(<source> <output>): raw binary <output> and its label file <output minus ext>.lbl.
function(kestrix_rom src out)
  get_filename_component(dir ${out} DIRECTORY)
  get_filename_component(stem ${out} NAME_WLE)
  add_custom_command(
    OUTPUT ${out} ${dir}/${stem}.lbl
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${TASS} --quiet --nostart --long-branch -Wall
            -I ${KESTRIX_ROM_INCLUDE} -I ${CMAKE_CURRENT_SOURCE_DIR}
            -o ${out} -l ${dir}/${stem}.lbl ${src}
    DEPENDS ${src} ${KESTRIX_ROM_INCLUDES}
    COMMENT "Assembling ${stem}"
    VERBATIM)
endfunction()
