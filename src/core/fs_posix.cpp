#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fs.h"

namespace fv {
Error osFileError(const std::string& op, const std::string& path, unsigned long code) {
  int err = static_cast<int>(code);
  std::string msg = op + " " + path + ": " + strerror(err);
  if (err == ENOENT) return Error::withCause(msg, ErrNotExist);
  return Error::make(msg);
}

namespace {
Error osError(const std::string& op, const std::string& path, int err) {
  return osFileError(op, path, static_cast<unsigned long>(err));
}
}  // namespace

char pathSeparator() { return '/'; }

std::string getEnv(const char* name) {
  const char* v = ::getenv(name);
  return v ? v : "";
}

void setEnv(const char* name, const std::string& value) {
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
}

Result<std::string> userConfigDir() {
  std::string dir = getEnv("XDG_CONFIG_HOME");
  if (!dir.empty()) return dir;
  std::string home = getEnv("HOME");
  if (home.empty()) return Error::make("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return joinPath({home, ".config"});
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return osError("read", path, e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Error writeFile(const std::string& path, std::string_view data, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return osError("open", path, errno);
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return osError("write", path, e);
    }
    off += static_cast<size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return osError("sync", path, e);
  }
  if (::close(fd) != 0) return osError("close", path, errno);
  return {};
}

Error makeDirs(const std::string& path) {
  std::string p = cleanPath(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Error::make("mkdir " + p + ": not a directory");
  }
  std::string parent = dirName(p);
  if (parent != p && parent != "." && parent != "/") {
    if (Error e = makeDirs(parent)) return e;
  }
  if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return osError("mkdir", p, errno);
  return {};
}

Error renameReplace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return Error::make("rename " + from + " " + to + ": " + strerror(errno));
  return {};
}

Error removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return osError("remove", path, errno);
  return {};
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace fv
