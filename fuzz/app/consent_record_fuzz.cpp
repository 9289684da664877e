// Reads arbitrary bytes as a consent record, both from text and from a file,
// and checks what the parser promises about the pairs it returns.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/consent.h"
#include "core/fs.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      "/tmp/consent-record-fuzz-" + std::to_string(::getpid()) + "/consent";
  static const bool ready = !fv::makeDirs(fv::dirName(path));
  std::string text(reinterpret_cast<const char*>(data), size);

  auto kv = fv::parseConsent(text);
  for (const auto& [key, value] : kv) {
    // One pair per line, split at the first '=', trimmed on both sides.
    if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) {
      __builtin_trap();
    }
    if (key.find('=') != std::string::npos) __builtin_trap();
    if (fv::trimUnicodeSpace(key) != key || fv::trimUnicodeSpace(value) != value) __builtin_trap();
  }

  if (!ready || fv::writeFile(path, text)) return 0;
  fv::ConsentLoad load = fv::loadConsent(path);
  auto statement = kv.find("statement");
  bool agreed = statement != kv.end() && statement->second == fv::statementVersion;
  if (load.ok != agreed) __builtin_trap();
  auto report = kv.find("report");
  bool allowed = report != kv.end() && report->second == "yes";
  if (load.state.report != allowed) __builtin_trap();
  return 0;
}
