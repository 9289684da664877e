#include "report/encode.h"

#include "core/json_writer.h"

namespace fv {

std::string encodeReport(const Report& r) { return "{}\n"; }
std::string encodePing(const Ping& p) { return "{}\n"; }
std::string encodeError(std::string_view message) {
  JsonWriter w;
  w.beginObject();
  w.field("error", message);
  w.endObject();
  return std::move(w).finish();
}

}  // namespace fv
