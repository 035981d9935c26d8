# Writes the bytes of IN as the C++ array NAME (and its size as NAMESize) into OUT.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
file(WRITE ${OUT} "// Made from ${IN}.\n#include <cstddef>\n\nextern const unsigned char ${NAME}[] = {\n${bytes}\n};\nextern const size_t ${NAME}Size = ${size};\n")
