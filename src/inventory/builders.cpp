#include "inventory/builders.h"

#include <array>
#include <string_view>

#include "core/text.h"
#include "inventory/cpu_socket.h"
#include "inventory/helpers.h"

namespace fv {

namespace {
constexpr uint64_t mib = 1048576;
constexpr uint64_t gib = 1073741824;
}  // namespace

System buildSystem(const slowRaw& raw) {
  System s;
  if (raw.bios) {
    s.biosVersion = trimmed(raw.bios->SMBIOSBIOSVersion);
    s.biosDate = trimmed(raw.bios->ReleaseDate);
  }
  if (raw.os) s.installDate = trimmed(raw.os->InstallDate);

  std::string os = raw.os ? trimmed(raw.os->Caption) : std::string();
  constexpr std::string_view microsoft = "Microsoft ";
  if (os.compare(0, microsoft.size(), microsoft) == 0) os.erase(0, microsoft.size());
  std::string dv = trimmed(raw.displayVersion);
  if (!dv.empty()) os += " " + dv;
  s.os = os;

  std::string maker = raw.baseboard ? cleanVendor(raw.baseboard->Manufacturer) : std::string();
  std::string product = raw.baseboard ? trimmed(raw.baseboard->Product) : std::string();
  s.motherboard = trimmed(maker + " " + product);

  std::string boot = toUpperAscii(trimmed(raw.bootMode));
  if (boot == "UEFI")
    s.bootMode = "UEFI";
  else if (boot == "LEGACY")
    s.bootMode = "Legacy";

  s.secureBoot = raw.secureBoot;
  s.tpmVersion = trimmed(raw.tpmVersion);
  if (s.os.empty() && s.motherboard.empty() && s.biosVersion.empty()) s.error = systemUnknownText;
  return s;
}

CPU buildCPUStatic(const slowRaw& raw) {
  CPU c;
  if (raw.cpu.empty()) {
    c.error = cpuUnknownText;
    return c;
  }
  int64_t cores = 0, threads = 0;
  for (const rawCPU& p : raw.cpu) {
    cores += p.NumberOfCores;
    threads += p.NumberOfLogicalProcessors;
  }
  const rawCPU& first = raw.cpu.front();
  c.name = trimmed(first.Name);
  c.socket = cpuSocket(first.Name, first.SocketDesignation, first.UpgradeMethod);
  if (cores > 0) c.cores = cores;
  if (threads > 0) c.threads = threads;
  if (first.L3CacheSize > 0) c.l3CacheMB = static_cast<double>(first.L3CacheSize) / 1024.0;
  return c;
}

std::string memoryType(const slowRaw& raw) {
  std::string found;
  for (const rawModule& m : raw.modules) {
    const char* name = nullptr;
    switch (m.SMBIOSMemoryType) {
      case 18:
        name = "DDR";
        break;
      case 19:
        name = "DDR2";
        break;
      case 24:
        name = "DDR3";
        break;
      case 26:
        name = "DDR4";
        break;
      case 27:
        name = "LPDDR";
        break;
      case 28:
        name = "LPDDR2";
        break;
      case 29:
        name = "LPDDR3";
        break;
      case 30:
        name = "LPDDR4";
        break;
      case 34:
        name = "DDR5";
        break;
      case 35:
        name = "LPDDR5";
        break;
      default:
        continue;
    }
    if (found.empty()) {
      found = name;
    } else if (found != name) {
      return {};  // mixed memory is not named
    }
  }
  return found;
}

Memory buildMemoryModules(const slowRaw& raw) {
  Memory m;
  for (const rawModule& r : raw.modules) {
    MemoryModule mod;
    mod.slot = firstNonEmpty({r.DeviceLocator, r.BankLabel});
    if (auto cap = parseUint64(r.Capacity); cap && *cap != 0)
      mod.sizeMB = static_cast<int64_t>(*cap / mib);
    if (int64_t sp = firstPositive({r.ConfiguredClockSpeed, r.Speed}); sp > 0) mod.speedMHz = sp;
    if (r.Speed > 0) mod.ratedSpeedMHz = r.Speed;
    mod.manufacturer = trimmed(r.Manufacturer);
    mod.partNumber = trimmed(r.PartNumber);
    if (!mod.slot.empty() || mod.sizeMB) m.modules.push_back(std::move(mod));
  }
  int64_t slots = 0;
  uint64_t maxKB = 0;
  for (const rawMemSlot& a : raw.memSlots) {
    slots += a.MemoryDevices;
    if (auto v = parseUint64(a.MaxCapacityEx)) maxKB += *v;
  }
  if (slots > 0) m.slotsTotal = slots;
  if (maxKB != 0) m.maxCapacityGB = static_cast<int64_t>(maxKB / mib);
  m.type = memoryType(raw);
  return m;
}

std::vector<Volume> buildVolumes(const slowRaw& raw) {
  struct partInfo {
    int64_t disk = 0;
    bool ambiguous = false;
  };
  std::map<std::string, partInfo> parts;
  for (const rawPartition& p : raw.parts) {
    std::string key = toUpperAscii(trimmed(p.letter));
    if (key.empty()) continue;
    auto it = parts.find(key);
    if (it != parts.end()) {
      if (it->second.disk != p.disk) it->second.ambiguous = true;
      it->second.disk = p.disk;
    } else {
      parts[key] = partInfo{p.disk, false};
    }
  }
  std::map<std::string, bool> enc;
  for (const rawEncryptable& e : raw.encryption) {
    std::string key = toUpperAscii(trimmed(e.DriveLetter));
    if (key.empty() || !e.ProtectionStatus) continue;
    if (*e.ProtectionStatus == 0)
      enc[key] = false;
    else if (*e.ProtectionStatus == 1)
      enc[key] = true;
  }

  std::vector<Volume> out;
  for (const rawVolume& r : raw.volumes) {
    Volume v;
    v.letter = trimmed(r.DeviceID);
    v.label = trimmed(r.VolumeName);
    v.filesystem = trimmed(r.FileSystem);
    if (v.letter.empty()) continue;
    std::string key = toUpperAscii(v.letter);
    if (auto it = parts.find(key);
        it != parts.end() && !it->second.ambiguous && it->second.disk >= 0)
      v.diskIndex = it->second.disk;
    if (auto it = enc.find(key); it != enc.end()) v.encrypted = it->second;
    if (auto size = parseUint64(r.Size); size && *size != 0)
      v.totalGB = static_cast<int64_t>(divRound(*size, gib));
    if (auto free = parseUint64(r.FreeSpace)) v.freeGB = static_cast<int64_t>(divRound(*free, gib));
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<Network> buildNetwork(const slowRaw& raw) {
  std::string gen = wifiGeneration(raw.radios);
  std::map<std::string, int64_t> maxMbps;
  for (const rawNICMax& m : raw.nicMax)
    if (m.mbps > 0) maxMbps[trimmed(m.name)] = m.mbps;

  std::vector<Network> out;
  for (const rawNIC& r : raw.nics) {
    Network n;
    n.name = firstNonEmpty({r.InterfaceDescription, r.Name});
    if (r.NdisPhysicalMedium == 1 || r.NdisPhysicalMedium == 9 || r.InterfaceType == 71) {
      n.type = "wifi";
      n.wifiGeneration = gen;
    } else if (r.NdisPhysicalMedium == 14 || r.InterfaceType == 6) {
      n.type = "ethernet";
    }
    if (r.MediaConnectState == 1)
      n.connected = true;
    else if (r.MediaConnectState == 2)
      n.connected = false;
    if (auto bps = parseUint64(r.Speed); bps && *bps != 0 && r.MediaConnectState == 1)
      n.linkSpeed = formatLinkSpeed(*bps);
    if (auto it = maxMbps.find(trimmed(r.Name));
        it != maxMbps.end() && static_cast<uint64_t>(it->second) <= UINT64_MAX / 1000000ULL)
      n.maxSpeed = formatLinkSpeed(static_cast<uint64_t>(it->second) * 1000000ULL);
    if (n.name.empty()) continue;
    out.push_back(std::move(n));
  }
  return out;
}

std::map<std::string, gpuLink> buildGPULinks(const slowRaw& raw) {
  std::map<std::string, gpuLink> out;
  for (const rawGPULink& l : raw.gpuLinks) {
    std::string key = normalizePNPID(l.pnp);
    if (key.empty()) continue;
    gpuLink link{pcieLinkLabel(l.CurrentLinkSpeed, l.CurrentLinkWidth),
                 pcieLinkLabel(l.MaxLinkSpeed, l.MaxLinkWidth)};
    if (!link.current.empty() || !link.max.empty()) out[key] = std::move(link);
  }
  return out;
}

}  // namespace fv
