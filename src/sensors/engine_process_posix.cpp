// The engine process on POSIX systems: posix_spawn in its own process group,
// standard input over a socket pair (so that writing to an ended engine gives
// an error instead of SIGPIPE), standard output over a pipe, standard error
// to /dev/null. Every descriptor of the agent is close-on-exec, and the child
// closes every descriptor above 2 before the program runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "sensors/engine_process.h"

extern char** environ;

namespace fv {
namespace {

Error errnoError(const std::string& what, int code) {
  return Error::make(what + ": " + std::strerror(code));
}

class PosixEngine : public EngineProcess {
 public:
  PosixEngine(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}

  ~PosixEngine() override {
    kill();
    wait();
    closeInput();
    if (out_ >= 0) ::close(out_);
  }

  Error write(std::string_view data) override {
    std::lock_guard lock(inMu_);
    if (in_ < 0) return Error::make("write: input closed");
    while (!data.empty()) {
      ssize_t n = ::send(in_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errnoError("write", errno);
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

  void closeInput() override {
    std::lock_guard lock(inMu_);
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  void wait() override {
    // Wait without reaping, then reap under the lock, so that kill never
    // signals a process id that may already belong to someone else.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mu_);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);  // whatever it left behind in its group
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

  void kill() override {
    std::lock_guard lock(mu_);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

  long pid() const override { return static_cast<long>(pid_); }

 protected:
  long readSome(char* buf, size_t size) override {
    for (;;) {
      ssize_t n = ::read(out_, buf, size);
      if (n >= 0) return static_cast<long>(n);
      if (errno != EINTR) return -1;
    }
  }

 private:
  pid_t pid_;
  std::mutex inMu_;
  int in_;
  int out_;
  std::mutex mu_;
  bool reaped_ = false;
};

}  // namespace

Result<std::unique_ptr<EngineProcess>> startEngineProcess(const std::vector<std::string>& argv,
                                                          const std::string& dir) {
  if (argv.empty()) return Error::make("no program");
  int sp[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0)
    return errnoError("socketpair", errno);
  int op[2];
  if (pipe2(op, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(sp[0]);
    ::close(sp[1]);
    return errnoError("pipe", e);
  }
  // The engine only reads its input.
  ::shutdown(sp[1], SHUT_WR);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sp[1], 0);
  posix_spawn_file_actions_adddup2(&fa, op[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, dflt;
  sigemptyset(&none);
  sigemptyset(&dflt);
  sigaddset(&dflt, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &dflt);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(sp[1]);
  ::close(op[1]);
  if (rc != 0) {
    ::close(sp[0]);
    ::close(op[0]);
    return errnoError("fork/exec " + argv[0], rc);
  }
  return std::unique_ptr<EngineProcess>(std::make_unique<PosixEngine>(pid, sp[0], op[0]));
}

std::vector<std::string> engineLauncher() { return {"mono"}; }

std::string ownExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "";
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace fv
