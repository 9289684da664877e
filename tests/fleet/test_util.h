// Helpers shared by the fleet tests: environment variables and scratch folders.
#pragma once

#include <optional>
#include <string>

namespace fv::fleet::testing {

// Sets (or with nullopt removes) an environment variable; the old value comes
// back when the guard ends.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

void setEnvVar(const std::string& name, const std::optional<std::string>& value);

// A fresh folder under the system's temporary folder, removed with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;
  // Names of the entries in the folder, sorted.
  std::string listing() const;

 private:
  std::string path_;
};

}  // namespace fv::fleet::testing
