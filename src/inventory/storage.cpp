#include "inventory/storage.h"

namespace fv {

// Disk records and their health come with the storage reader; until then no
// disk is listed.
std::vector<Storage> buildStorage(const slowRaw&) { return {}; }

}  // namespace fv
