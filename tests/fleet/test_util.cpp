#include "test_util.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#include "core/fs.h"
#include "fleet/update/fileio.h"

namespace fv::fleet::testing {
namespace {
std::filesystem::path fsPath(const std::string& p) {
  return std::filesystem::path(std::u8string(p.begin(), p.end()));
}
}  // namespace

EnvGuard::EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
  std::string cur = getEnv(name);
  if (!cur.empty()) old_ = cur;
  setEnvVar(name_, value);
}

EnvGuard::~EnvGuard() { setEnvVar(name_, old_); }

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  namespace sfs = std::filesystem;
  for (;;) {
    std::string p = joinPath({update::systemTempDir(), "fleet-test-" + std::to_string(std::rand()) +
                                                           "-" + std::to_string(counter++)});
    std::error_code ec;
    if (sfs::create_directory(fsPath(p), ec)) {
      path_ = p;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(fsPath(path_), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(fsPath(path_), ec);
}

std::string TempDir::file(const std::string& name) const { return joinPath({path_, name}); }

std::string TempDir::listing() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(fsPath(path_), ec)) {
    auto u = e.path().filename().u8string();
    names.emplace_back(u.begin(), u.end());
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

}  // namespace fv::fleet::testing
