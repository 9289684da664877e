// A small program whose executable the swap test replaces while it runs.
//   swap_child wait <folder>  writes <folder>/started, then waits for <folder>/go
//   swap_child cleanup        removes the ".old" backup of its own executable
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/fs.h"
#include "fleet/update/swap.h"

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "wait" && argc > 2) {
    std::string dir = argv[2];
    if (fv::writeFile(fv::joinPath({dir, "started"}), "1")) return 3;
    for (int i = 0; i < 3000; ++i) {
      if (fv::pathExists(fv::joinPath({dir, "go"}))) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 4;
  }
  if (mode == "cleanup") {
    fv::Error e = fv::fleet::update::CleanupOld();
    if (e) {
      std::fprintf(stderr, "%s\n", e.message().c_str());
      return 1;
    }
    return 0;
  }
  return 2;
}
