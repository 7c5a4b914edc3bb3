# Script mode: turn INPUT into a C++ source defining embedded_<NAME>.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"#include \"assets/embedded.h\"\n"
"alignas(16) const std::uint8_t embedded_${NAME}[${size} + 1] = {\n${bytes}0};\n"
"const std::size_t embedded_${NAME}_size = ${size};\n")
