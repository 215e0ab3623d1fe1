# Writes a C++ source that holds a file's bytes as a NUL-terminated array and its length.
# cmake -DINPUT=file -DOUTPUT=source.cpp -DSYMBOL=name -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR length "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Made by the build from ${name}.\n#include <cstdint>\nextern const char ${SYMBOL}[] = {${bytes}0};\nextern const uint32_t ${SYMBOL}Length = ${length};\n")
