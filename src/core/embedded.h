// Files built into the program at build time (see cmake/embed_files.cmake).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fv {

struct EmbeddedFile {
  std::string name;       // file name, no folder
  std::string_view data;  // the bytes, unchanged; valid for the life of the program
};

}  // namespace fv
