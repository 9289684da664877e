#include "inventory/displays.h"

namespace fv {

// Monitor records come with the display reader; until then none is listed.
std::vector<Display> buildDisplays(const slowRaw&) { return {}; }

}  // namespace fv
