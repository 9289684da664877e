#include "app/run.h"

namespace fv {

std::vector<std::string> commandLineArgs(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace fv
