// Starting the agent as a real child process for tests, with its standard
// error in a file, and the platform's ways to ask it to quit.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "test_support.h"

namespace fv::testproc {

// The agent as a real child process, its standard error (and output)
// appended to a file.
class Child {
 public:
  // Starts exe; nullptr when it cannot be started.
  static std::unique_ptr<Child> start(const std::string& exe, const std::string& logPath);

  // The exit status once the process has ended within timeout, else nullopt.
  std::optional<int> wait(std::chrono::milliseconds timeout) { return process_.wait(timeout); }
  void kill() { process_.kill(); }

 private:
  friend void signalQuit(Child& c);
  explicit Child(testsupport::ChildProcess p) : process_(std::move(p)) {}
  testsupport::ChildProcess process_;  // killed and waited for when the Child goes
};

// Asks the running instance(s) to quit the way a newer instance does.
void signalQuit(Child& c);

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
