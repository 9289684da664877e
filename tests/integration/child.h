// Starting the agent as a real child process for tests, with its standard
// error in a file, and the platform's ways to ask it to quit.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fv::testproc {

class Child {
 public:
  // Starts exe with its standard error (and output) appended to logPath.
  static std::unique_ptr<Child> start(const std::string& exe, const std::string& logPath);
  ~Child();  // kills the process if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The exit status once the process has ended within timeout, else nullopt.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void kill();

 private:
  friend void signalQuit(const Child& c);
  struct Impl;
  explicit Child(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Asks the running instance(s) to quit the way a newer instance does.
void signalQuit(const Child& c);

// Pretends to be a running instance that never quits (it ignores the quit
// request) for as long as the returned object lives.
class HungInstance {
 public:
  HungInstance();
  ~HungInstance();
  HungInstance(const HungInstance&) = delete;
  HungInstance& operator=(const HungInstance&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  std::intptr_t handle_ = -1;
};

}  // namespace fv::testproc
