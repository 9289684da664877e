// JSON encoding of the served documents: compact, fixed key order, omission
// rules for optional fields, one line feed at the end.
#pragma once

#include <string>

#include "report/types.h"

namespace fv {

std::string encodeReport(const Report& r);
std::string encodePing(const Ping& p);
// {"error":"..."} plus the line feed.
std::string encodeError(std::string_view message);

}  // namespace fv
