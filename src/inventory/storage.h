// The storage builder: one record per physical disk of the slow query, with
// the health read from each drive.
#pragma once

#include <vector>

#include "inventory/device_io.h"
#include "inventory/raw.h"
#include "report/types.h"

namespace fv {

inline constexpr int64_t mediaTypeSSD = 4;
inline constexpr int64_t mediaTypeHDD = 3;

std::vector<Storage> buildStorage(const slowRaw& raw);
std::vector<Storage> buildStorage(const slowRaw& raw, DriveIO& io);

}  // namespace fv
