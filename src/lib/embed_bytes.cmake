# Writes INPUT's bytes as `zolvane::window_icon_rgba` into the C++ file OUTPUT.
file(READ ${INPUT} bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
file(WRITE ${OUTPUT}
  "#include <cstddef>\nnamespace zolvane {\nextern const unsigned char window_icon_rgba[];\n"
  "extern const std::size_t window_icon_rgba_size;\n"
  "const unsigned char window_icon_rgba[] = {${array}};\n"
  "const std::size_t window_icon_rgba_size = ${size};\n}\n")
