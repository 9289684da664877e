// The display builder: one record per monitor of the slow query.
#pragma once

#include <vector>

#include "inventory/raw.h"
#include "report/types.h"

namespace fv {

std::vector<Display> buildDisplays(const slowRaw& raw);

}  // namespace fv
