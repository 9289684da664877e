// The storage builder: one record per physical disk of the slow query.
#pragma once

#include <vector>

#include "inventory/raw.h"
#include "report/types.h"

namespace fv {

std::vector<Storage> buildStorage(const slowRaw& raw);

}  // namespace fv
