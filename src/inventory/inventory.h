// The two inventory queries the collector runs: the slow one (everything that
// rarely changes) and the fast one (current readings).
#pragma once

#include "core/context.h"
#include "report/holding.h"

namespace fv {

slowData readSlow(const Context& ctx);
fastData readFast(const Context& ctx);

}  // namespace fv
