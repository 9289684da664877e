// The install ID: a stable, anonymous identifier of one installation, kept in
// a small text file and created on first use.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "fleet/telemetry/install_path.h"

namespace fv::fleet::telemetry {

// 8 to 64 bytes of A-Z, a-z, 0-9, '-' and '_'.
bool validInstallID(std::string_view id);
// Reads, trims and validates one file. A read failure is returned as it is.
fv::Result<std::string> readInstallID(const std::string& path);
// 32 lowercase hex digits from 16 secure random bytes.
fv::Result<std::string> newInstallID();
// Writes id + "\n" through path + ".tmp", flushed to the disk, then renamed onto path.
Error writeInstallID(const std::string& path, std::string_view id);
// <user config folder>/<last folder of primary>/<file name of primary>.
fv::Result<std::string> userFallbackPath(const std::string& primary);
// The stored ID, or a new one stored at path (or at the per-user fallback).
// Fails only when no random bytes can be had.
fv::Result<std::string> loadOrCreateInstallID(const std::string& path);

}  // namespace fv::fleet::telemetry
