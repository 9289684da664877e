// Child processes on POSIX systems: posix_spawn in a new process group, two
// pipes read with poll, the null device as standard input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/fs.h"
#include "inventory/process.h"

extern char** environ;

namespace fv {
namespace {

Error errnoError(const std::string& what, int code) {
  return Error::make(what + ": " + std::strerror(code));
}

// The first executable regular file named program in the folders of PATH.
Result<std::string> lookPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  std::string path = getEnv("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + program;
    struct stat st {};
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0)
      return full;
    start = end + 1;
  }
  return Error::make("exec: \"" + program + "\": executable file not found in $PATH");
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, Fd out, Fd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}

  ~PosixChild() override {
    // A child that was never waited for is ended and reaped here.
    std::lock_guard lock(mu_);
    if (!reaped_) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      int status;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  Error wait(std::string& out, std::string& err) override {
    pollfd fds[2] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}};
    std::string* bufs[2] = {&out, &err};
    char chunk[65536];
    int open = 2;
    while (open > 0) {
      if (killed_.load() && exited()) break;  // a left-over holder of the pipes is not waited for
      int n = poll(fds, 2, 100);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        ssize_t r = ::read(fds[i].fd, chunk, sizeof chunk);
        if (r > 0) {
          bufs[i]->append(chunk, static_cast<size_t>(r));
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
          fds[i].fd = -1;
          --open;
        }
      }
    }
    out_.reset();
    err_.reset();

    // Wait without reaping, then reap under the lock so that kill never
    // signals a process id that has been handed to someone else.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    {
      std::lock_guard lock(mu_);
      // Anything the process started and left behind in its group goes too.
      ::kill(-pid_, SIGKILL);
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
    if (WIFEXITED(status)) {
      int code = WEXITSTATUS(status);
      if (code == 0) return {};
      return Error::make("exit status " + std::to_string(code));
    }
    if (WIFSIGNALED(status)) return Error::make("signal: " + std::to_string(WTERMSIG(status)));
    return Error::make("wait: unknown status");
  }

  void kill() override {
    std::lock_guard lock(mu_);
    killed_.store(true);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }

 private:
  bool exited() {
    siginfo_t info{};
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) return true;
    return info.si_pid != 0;
  }

  pid_t pid_;
  Fd out_, err_;
  std::mutex mu_;
  bool reaped_ = false;
  std::atomic<bool> killed_{false};
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> startProcess(const std::string& program,
                                                   const std::vector<std::string>& args) {
  auto path = lookPath(program);
  if (!path) return path.error();

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return errnoError("pipe", errno);
  Fd outR(outPipe[0]), outW(outPipe[1]);
  if (pipe2(errPipe, O_CLOEXEC) != 0) return errnoError("pipe", errno);
  Fd errR(errPipe[0]), errW(errPipe[1]);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outW.get(), 1);
  posix_spawn_file_actions_adddup2(&fa, errW.get(), 2);
  // Only these three reach the child, even if some descriptor of the agent
  // was opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, dflt;
  sigemptyset(&none);
  sigemptyset(&dflt);
  sigaddset(&dflt, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &dflt);
  // Its own process group, so that a kill reaches everything it starts.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, path->c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return errnoError("fork/exec " + *path, rc);

  return std::unique_ptr<ChildProcess>(
      std::make_unique<PosixChild>(pid, std::move(outR), std::move(errR)));
}

}  // namespace fv
