#include "inventory/inventory.h"

#include "inventory/builders.h"
#include "inventory/displays.h"
#include "inventory/fast_ps1.h"
#include "inventory/raw.h"
#include "inventory/runner.h"
#include "inventory/slow_ps1.h"
#include "inventory/storage.h"

namespace fv {

namespace {

slowData slowFailure(const char* text) {
  slowData d;
  d.system = System{};
  d.system->error = text;
  d.memory = Memory{};
  d.memory->error = text;
  return d;
}

}  // namespace

slowData slowFromOutput(const Result<std::string>& output) {
  if (!output) return slowFailure(slowQueryFailedText);
  auto raw = decodeSlowRaw(*output);
  if (!raw) return slowFailure(slowFormatText);
  slowData d;
  d.system = buildSystem(*raw);
  d.cpu = buildCPUStatic(*raw);
  d.memory = buildMemoryModules(*raw);
  d.storage = buildStorage(*raw);
  d.volumes = buildVolumes(*raw);
  d.displays = buildDisplays(*raw);
  d.network = buildNetwork(*raw);
  d.GPULinks = buildGPULinks(*raw);
  return d;
}

fastData fastFromOutput(const Result<std::string>& output) {
  if (!output) return {};
  auto raw = decodeFastRaw(*output);
  if (!raw) return {};
  return buildFast(*raw);
}

slowData readSlow(const Context& ctx) {
  return slowFromOutput(runPS(ctx, slowScript, slowTimeout));
}

fastData readFast(const Context& ctx) {
  return fastFromOutput(runPS(ctx, fastScript, fastTimeout));
}

}  // namespace fv
