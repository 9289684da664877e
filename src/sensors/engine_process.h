// The sensor engine as a child process: standard input and output are pipes,
// standard error goes to the null device, no window, and no handle of the
// agent other than its own pipe ends reaches it. The platform files implement
// it: engine_process_windows.cpp and engine_process_posix.cpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace fv {

// Size of the buffer that standard output is read through.
inline constexpr size_t engineReadBuffer = 1 << 20;

class EngineProcess {
 public:
  virtual ~EngineProcess() = default;

  // Writes to the engine's standard input.
  virtual Error write(std::string_view data) = 0;
  // Closes the agent's end of standard input (the engine sees end of input).
  virtual void closeInput() = 0;
  // Reads up to and including the next line feed. At the end of output (the
  // engine closed it or ended) the error is set. One reader at a time.
  Result<std::string> readLine();
  // Blocks until the process has ended. Called by one task.
  virtual void wait() = 0;
  // Ends the process at once. Safe from any task, also after it has ended.
  virtual void kill() = 0;
  virtual long pid() const = 0;

 protected:
  // Reads what is there (at least one byte); 0 at the end of output, -1 on error.
  virtual long readSome(char* buf, size_t size) = 0;

 private:
  std::unique_ptr<char[]> buf_;
  size_t len_ = 0, pos_ = 0;
};

// Starts argv[0] with the rest of argv as arguments, in the folder dir, with
// the agent's environment; on Windows inside the agent's kill-on-close job.
Result<std::unique_ptr<EngineProcess>> startEngineProcess(const std::vector<std::string>& argv,
                                                          const std::string& dir);

// What the engine program is run with: "mono" on POSIX systems (the engine
// is a .NET program), nothing on Windows.
std::vector<std::string> engineLauncher();

// The path of the agent's own executable; empty when not known.
std::string ownExecutablePath();

}  // namespace fv
