// Takeover on POSIX: every running instance holds an exclusive flock on a file
// "<pid>.lock" in a per-user folder for as long as it lives. A newer instance
// sends SIGTERM to every pid whose file is still locked (the older instance's
// runUI takes it and the normal shutdown runs), then waits for the port.
// A crashed instance's lock is released by the kernel, so its file is seen as
// stale, removed, and its pid (which may belong to another process by now) is
// never signalled.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <vector>

#include "app/instance.h"
#include "core/fs.h"

namespace fv {
namespace {

constexpr const char* lockSuffix = ".lock";

std::string instanceDir() {
  std::string base = getEnv("XDG_RUNTIME_DIR");
  if (base.empty()) base = "/tmp";
  return joinPath({base, "fenwaite-agent-" + std::to_string(getuid())});
}

// The folder must be a real folder of ours: others must not plant pids in it.
bool usableDir(const std::string& dir) {
  mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// Parses "<pid>.lock"; 0 when the name is something else.
pid_t pidOf(const std::string& name) {
  const std::string_view n(name);
  const size_t suffix = std::char_traits<char>::length(lockSuffix);
  if (n.size() <= suffix || n.substr(n.size() - suffix) != lockSuffix) return 0;
  pid_t pid = 0;
  auto [p, ec] = std::from_chars(n.data(), n.data() + n.size() - suffix, pid);
  if (ec != std::errc() || p != n.data() + n.size() - suffix || pid <= 0) return 0;
  return pid;
}

// Signals every live older instance; removes the files of dead ones.
// Returns the number of instances signalled.
int signalOthers(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  int signalled = 0;
  for (const auto& name : names) {
    pid_t pid = pidOf(name);
    if (pid == 0 || pid == getpid()) continue;
    const std::string path = joinPath({dir, name});
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlink(path.c_str());  // nobody holds it: left over from a crash
    } else if (kill(pid, SIGTERM) == 0) {
      ++signalled;
    }
    close(fd);
  }
  return signalled;
}

// Holds "<pid>.lock" open and locked; the lock ends with the claim (or the process).
class PosixClaim : public InstanceClaim {
 public:
  explicit PosixClaim(int fd) : fd_(fd) {}
  ~PosixClaim() override {
    if (fd_ >= 0) close(fd_);
  }
  PosixClaim(const PosixClaim&) = delete;
  PosixClaim& operator=(const PosixClaim&) = delete;

 private:
  int fd_;
};

// Creates and locks "<pid>.lock" and returns its descriptor (-1 on failure).
// The file is locked under a temporary name first, so that nobody sees it
// unlocked and takes it for stale.
int holdOwnLock(const std::string& dir) {
  const std::string pid = std::to_string(getpid());
  const std::string tmp = joinPath({dir, pid + ".new"});
  int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      rename(tmp.c_str(), joinPath({dir, pid + lockSuffix}).c_str()) != 0) {
    unlink(tmp.c_str());
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::unique_ptr<InstanceClaim> takeOverExistingInstance() {
  const std::string dir = instanceDir();
  if (!usableDir(dir)) return std::make_unique<InstanceClaim>();
  auto claim = std::make_unique<PosixClaim>(holdOwnLock(dir));
  if (signalOthers(dir) > 0) waitForFreePort();
  return claim;
}

void watchQuitSignal(void*) {}

}  // namespace fv
