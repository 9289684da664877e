// The consent record: which privacy statement the user agreed to and whether
// anonymous usage reporting is allowed. A small key=value text file beside
// the install ID.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/error.h"

namespace fv {

inline constexpr const char* statementVersion = "2026-09-08";

struct consentState {
  std::string statement;
  bool report = false;
};

struct ConsentLoad {
  consentState state;
  bool ok = false;
};

std::string consentPath();
ConsentLoad loadConsent(const std::string& path);
std::map<std::string, std::string> parseConsent(std::string_view text);
Error recordConsent(const std::string& path, bool report);

}  // namespace fv
