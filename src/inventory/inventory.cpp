#include "inventory/inventory.h"

namespace fv {

slowData readSlow(const Context&) {
  slowData d;
  d.system = System{};
  d.system->error = "powershell 無法啟動：not part of this build";
  d.memory = Memory{};
  d.memory->error = d.system->error;
  return d;
}

fastData readFast(const Context&) { return {}; }

}  // namespace fv
