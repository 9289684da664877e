#include <chrono>
#include <cstdlib>

#include "core/fs.h"
#include "test_env.h"

namespace fv::testenv {

void FakePowerShell::install(const std::string& tag) {
  namespace fs = std::filesystem;
  dir = fs::temp_directory_path() /
        (tag + std::to_string(std::rand()) +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  fs::path target = dir / "powershell.exe";
  fs::copy_file(FV_FAKE_PS_PATH, target, fs::copy_options::overwrite_existing);
  makeExecutable(target.string());
  oldPath = getEnv("PATH");
  setEnv("PATH", dir.string() + pathListSeparator() + oldPath);
}

void FakePowerShell::undo() {
  setEnv("PATH", oldPath);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace fv::testenv
