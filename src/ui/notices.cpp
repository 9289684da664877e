#include "ui/notices.h"

#include <mutex>

namespace fv {
namespace {
std::mutex mu;
NoticesWriter writer;
}  // namespace

void setNoticesWriter(NoticesWriter w) {
  std::lock_guard lock(mu);
  writer = std::move(w);
}

NoticesWriter noticesWriter() {
  std::lock_guard lock(mu);
  return writer;
}

}  // namespace fv
