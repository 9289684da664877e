// A child process with both output streams captured. The platform files
// implement it: process_posix.cpp (posix_spawn, pipes, kill) and
// process_windows.cpp (CreateProcessW, pipes, a job object).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace fv {

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Reads standard output and standard error to their end and waits for the
  // process. The error is set when the process did not exit with status 0.
  // Called once, from one task.
  virtual Error wait(std::string& out, std::string& err) = 0;
  // Ends the process and everything it started. Safe to call from another task
  // while wait runs, and more than once; wait then returns promptly.
  virtual void kill() = 0;
};

// Starts program, found through the executable search path (PATH), with args,
// a hidden window, the null device as standard input, and the caller's
// environment and working directory.
Result<std::unique_ptr<ChildProcess>> startProcess(const std::string& program,
                                                   const std::vector<std::string>& args);

// Quotes one argument by the Windows command-line rules so that it arrives
// unchanged (spaces, tabs, line feeds, double quotes and backslashes included).
std::string quoteWindowsArg(const std::string& arg);

}  // namespace fv
