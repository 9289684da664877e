// Headless form of the windows for the Linux build: consent is asked on the
// terminal, and the "window" is a wait for SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

#include "core/text.h"
#include "ui/ui.h"
#include "ui/window_model.h"

namespace fv {
namespace {

// Reads one answer line; def when the line is empty, nullopt at end of input.
std::optional<bool> askYesNo(const std::string& question, bool def) {
  std::cerr << question << (def ? " [Y/n] " : " [y/N] ") << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  std::string a = toLowerAscii(trimSpace(line));
  if (a.empty()) return def;
  return a == "y" || a == "yes";
}

}  // namespace

ConsentAnswer askConsent(const std::string& privacyURL) {
  ConsentAnswer ans;
  if (!isatty(STDIN_FILENO)) return ans;  // nobody to ask: not agreed
  std::cerr << "Fenwaite Vantrel 會讀取這台電腦的硬體與健康資訊，只提供給本機的檢測頁面。\n"
            << "隱私權聲明：" << privacyURL << "\n";
  auto agreed = askYesNo("同意隱私權聲明並開始使用？", false);
  if (!agreed || !*agreed) return ans;
  auto report = askYesNo("傳送匿名使用統計，協助改善程式？", true);
  ans.agreed = true;
  ans.report = report.value_or(true);
  return ans;
}

void blockQuitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void runUI(const WindowModel&) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
}

}  // namespace fv
