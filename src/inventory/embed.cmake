# Turns a file into a header holding its bytes unchanged:
#   cmake -DINPUT=f.ps1 -DOUTPUT=f_ps1.h -DNAME=slowScript -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLen)
math(EXPR size "${hexLen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#pragma once\n#include <string_view>\nnamespace fv {\n"
  "inline constexpr char ${NAME}Bytes[] = {\n  ${bytes}'\\0'};\n"
  "inline constexpr std::string_view ${NAME}(${NAME}Bytes, ${size});\n"
  "}  // namespace fv\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
