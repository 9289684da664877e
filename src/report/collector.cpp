#include "report/collector.h"

namespace fv {

Collector::Collector(CollectorSources sources) : src_(std::move(sources)) {}
void Collector::run(const Context& ctx) {}
Report Collector::report() const { return {}; }
bool Collector::isReady() const { return false; }
bool Collector::waitReady(const Context& ctx) const { return false; }
void Collector::refreshSlow(const Context&) {}
void Collector::refreshFast(const Context&) {}
void Collector::markReady() {}
std::unique_ptr<Collector> newCollector(CollectorSources sources) {
  return std::make_unique<Collector>(std::move(sources));
}

}  // namespace fv
