#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "child.h"
#include "core/fs.h"

namespace fv::testproc {

struct Child::Impl {
  pid_t pid = -1;
  std::optional<int> status;
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Child::~Child() {
  kill();
  wait(std::chrono::seconds(5));
}

std::unique_ptr<Child> Child::start(const std::string& exe, const std::string& logPath) {
  pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int null = ::open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (null >= 0) dup2(null, 0);
    // The test may block or ignore signals; the agent starts clean.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGTERM, SIG_DFL);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  return std::unique_ptr<Child>(new Child(std::move(impl)));
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (impl_->status) return impl_->status;
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(impl_->pid, &st, WNOHANG);
    if (r == impl_->pid) {
      impl_->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return impl_->status;
    }
    if (r < 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Child::kill() {
  if (!impl_->status && impl_->pid > 0) ::kill(impl_->pid, SIGKILL);
}

void signalQuit(const Child& c) { ::kill(c.impl_->pid, SIGTERM); }

// The agent signals every pid whose lock file in its folder is held.
HungInstance::HungInstance() {
  std::string base = getEnv("XDG_RUNTIME_DIR");
  if (base.empty()) base = "/tmp";
  std::string dir = joinPath({base, "fenwaite-agent-" + std::to_string(getuid())});
  mkdir(dir.c_str(), 0700);
  std::string path = joinPath({dir, std::to_string(getpid()) + ".lock"});
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return;
  signal(SIGTERM, SIG_IGN);
  handle_ = fd;
  ok_ = true;
}

HungInstance::~HungInstance() {
  if (!ok_) return;
  signal(SIGTERM, SIG_DFL);
  ::close(static_cast<int>(handle_));
}

}  // namespace fv::testproc
