// Command-line flags: "dev", "fleet" and "ask-consent".
#pragma once

#include <string>
#include <vector>

namespace fv {

struct Flags {
  bool dev = false;
  std::string fleet;
  bool askConsent = false;
};

struct FlagParse {
  enum Outcome { ok, help, error } outcome = ok;
  Flags flags;
  // For help: the usage text. For error: the error line followed by the usage.
  std::string text;
};

// args: everything after the program name. devDefault: the default of "dev".
FlagParse parseFlags(const std::vector<std::string>& args, bool devDefault,
                     const std::string& program = "FenwaiteVantrel");
std::string usageText(const std::string& program);

}  // namespace fv
