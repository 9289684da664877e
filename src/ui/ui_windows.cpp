// Windows side of the windows' entry points that need no window: the quit
// signal arrives as a window message, so there is nothing to block.
#include "ui/ui.h"

namespace fv {

void blockQuitSignals() {}

}  // namespace fv
