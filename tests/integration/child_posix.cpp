#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child.h"
#include "core/fs.h"

namespace fv::testproc {

std::unique_ptr<Child> Child::start(const std::string& exe, const std::string& logPath) {
  testsupport::ChildOptions options;
  options.outputPath = logPath;
  auto p = testsupport::ChildProcess::start(exe, options);
  if (!p.started()) return nullptr;
  return std::unique_ptr<Child>(new Child(std::move(p)));
}

void signalQuit(Child& c) { ::kill(static_cast<pid_t>(c.process_.pid()), SIGTERM); }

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
