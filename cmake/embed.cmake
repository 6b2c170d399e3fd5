# Writes a binary file into a C++ source file as a constant array of its bytes.
# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<array> -DSIZE=<bytes> -P embed.cmake
# The file must hold exactly SIZE bytes: the array's length is part of its declaration.
file(SIZE ${INPUT} size)
if(NOT size EQUAL SIZE)
  message(FATAL_ERROR "${INPUT} holds ${size} bytes, not ${SIZE}")
endif()
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line.
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(source ${INPUT} NAME)
file(WRITE ${OUTPUT}
     "// Written by the build from ${source}; not edited by hand.\n"
     "#include <cstdint>\n\n"
     "extern const uint8_t ${NAME}[${SIZE}];\n"
     "const uint8_t ${NAME}[${SIZE}] = {\n    ${bytes}\n};\n")
