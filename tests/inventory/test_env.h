// Test helpers that touch the process environment and other processes.
#pragma once

#include <filesystem>
#include <string>

namespace fv::testenv {

void setEnv(const std::string& name, const std::string& value);
// The separator of the folders in PATH.
char pathListSeparator();
// True when no process with this id exists any more (ended and reaped).
bool processGone(long pid);
// Marks a file as executable where that matters.
void makeExecutable(const std::string& path);

// The stand-in powershell.exe, copied into a new temporary folder that is put
// first on PATH; undo() restores PATH and removes the folder.
struct FakePowerShell {
  std::filesystem::path dir;
  std::string oldPath;
  void install(const std::string& tag);
  void undo();
};

}  // namespace fv::testenv
