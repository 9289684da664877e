// Builders of the fast readings: GPUs, battery, clock and memory figures.
#include <cmath>

#include "core/text.h"
#include "inventory/builders.h"
#include "inventory/gpu_identify.h"
#include "inventory/helpers.h"

namespace fv {

namespace {
constexpr uint64_t mib = 1048576;
}  // namespace

std::optional<int64_t> vramFromRegistry(const std::vector<rawVRAM>& entries,
                                        const std::string& name) {
  std::string key = normalizeGPUName(name);
  for (const rawVRAM& e : entries) {
    if (normalizeGPUName(e.DriverDesc) != key) continue;
    auto size = parseUint64(e.MemorySize);
    if (size && *size != 0) return static_cast<int64_t>(*size / mib);
  }
  return std::nullopt;
}

std::pair<std::vector<GPU>, std::vector<std::string>> buildGPU(const fastRaw& raw) {
  std::pair<std::vector<GPU>, std::vector<std::string>> out;
  for (const rawGPU& r : raw.gpu) {
    GPU g;
    g.name = trimmed(r.Name);
    g.driverVersion = trimmed(r.DriverVersion);
    g.driverDate = trimmed(r.DriverDate);
    if (auto v = vramFromRegistry(raw.vram, g.name)) {
      g.memoryTotalMB = *v;
    } else if (auto ram = parseUint64(r.AdapterRAM)) {
      uint64_t m = *ram / mib;
      if (m >= 1 && m <= 4096) g.memoryTotalMB = static_cast<int64_t>(m);
    }
    out.first.push_back(std::move(g));
    out.second.push_back(normalizePNPID(r.PNPDeviceID));
  }
  return out;
}

std::optional<Battery> buildBattery(const fastRaw& raw) {
  if (raw.battery.empty()) return std::nullopt;
  Battery b;
  b.present = true;
  uint64_t design = 0, full = 0;
  if (!raw.batStatic.empty())
    design = parseUint64(raw.batStatic.front().DesignedCapacity).value_or(0);
  if (!raw.batFull.empty()) full = parseUint64(raw.batFull.front().FullChargedCapacity).value_or(0);
  if (design != 0) b.designCapacityMWh = static_cast<int64_t>(design);
  if (full != 0) b.fullChargeCapacityMWh = static_cast<int64_t>(full);
  if (design > 0 && full > 0)
    b.healthPercent =
        roundHalfAway(static_cast<double>(full) / static_cast<double>(design) * 100.0);
  if (!raw.batCycle.empty()) {
    const auto& c = raw.batCycle.front().CycleCount;
    if (c && *c > 0) b.cycleCount = *c;
  }
  if (!b.healthPercent) b.error = batteryNoCapacityText;
  return b;
}

fastData buildFast(const fastRaw& raw) {
  fastData d;
  if (!raw.cpu.empty()) {
    const auto& clk = raw.cpu.front().CurrentClockSpeed;
    if (clk && std::isfinite(*clk) && *clk > 0) d.CPUClockMHz = *clk;
  }
  if (raw.cs) {
    if (auto total = parseUint64(raw.cs->TotalPhysicalMemory); total && *total != 0)
      d.MemoryTotalMB = static_cast<int64_t>(*total / mib);
  }
  if (raw.osm) {
    auto visible = parseUint64(raw.osm->TotalVisibleMemorySize);
    auto free = parseUint64(raw.osm->FreePhysicalMemory);
    if (visible && free && *visible >= *free)
      d.MemoryUsedMB = static_cast<int64_t>((*visible - *free) / 1024);
  }
  auto [gpus, ids] = buildGPU(raw);
  d.GPUs = std::move(gpus);
  d.GPUPnPIDs = std::move(ids);
  d.battery = buildBattery(raw);
  return d;
}

}  // namespace fv
