# cmake -DFONT=file.psf.gz -DOUT=file.cpp -P embed_font.cmake: the console font's
# bytes, unpacked, as the array that console_font.cpp reads (hosts::
# kConsoleFontBytes). Run at build time, so the font is the one of the system's
# package and nothing of it is kept in the tree.
execute_process(COMMAND gzip -dc ${FONT} OUTPUT_FILE ${OUT}.psf RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "cannot unpack the console font ${FONT}")
endif()
file(READ ${OUT}.psf hex HEX)
file(REMOVE ${OUT}.psf)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT} "// Made at build time from ${FONT} by embed_font.cmake.\n"
     "#include <cstddef>\n#include <cstdint>\n\nnamespace hosts {\n"
     "extern const std::uint8_t kConsoleFontBytes[];\nextern const std::size_t kConsoleFontSize;\n"
     "const std::uint8_t kConsoleFontBytes[] = {\n${bytes}\n};\n"
     "const std::size_t kConsoleFontSize = sizeof kConsoleFontBytes;\n}  // namespace hosts\n")
