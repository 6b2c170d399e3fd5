# The libretro core as a front end runs it, opened with dlopen from the build folder.
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/host)
target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
if(TARGET kestrix_libretro)
  add_dependencies(${name} kestrix_libretro roms)
endif()
