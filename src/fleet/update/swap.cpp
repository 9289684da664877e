#include "fleet/update/swap.h"

#include <vector>

#include "core/fs.h"

namespace fv::fleet::update {
namespace {
constexpr uint32_t defaultMode = 0755;
constexpr size_t copyBufferSize = 64 * 1024;
}  // namespace

fv::Result<std::string> stageBeside(const std::string& src, const std::string& target,
                                    FileSystem& fs) {
  auto created = fs.createUnique(dirName(target), baseName(target) + ".new-", "");
  if (!created)
    return Error::wrap("update: cannot stage new file next to " + target +
                           " (no write permission on the directory?): ",
                       created.error());
  std::unique_ptr<WritableFile> staged = std::move(*created);
  const std::string stagedPath = staged->path();
  auto fail = [&](std::string_view prefix, const Error& cause) -> fv::Result<std::string> {
    staged.reset();  // closes
    (void)fs.remove(stagedPath);
    return Error::wrap(prefix, cause);
  };

  auto opened = fs.openRead(src);
  if (!opened) return fail("update: cannot read downloaded file: ", opened.error());
  std::unique_ptr<ReadableFile> in = std::move(*opened);

  std::vector<char> buf(copyBufferSize);
  for (;;) {
    auto n = in->read(buf.data(), buf.size());
    if (!n) return fail("update: cannot stage new file: ", n.error());
    if (*n == 0) break;
    if (Error e = staged->write(std::string_view(buf.data(), *n)))
      return fail("update: cannot stage new file: ", e);
  }
  if (Error e = staged->sync()) return fail("update: cannot flush new file to disk: ", e);
  Error closeErr = staged->close();
  staged.reset();
  if (closeErr) {
    (void)fs.remove(stagedPath);
    return Error::wrap("update: cannot close new file: ", closeErr);
  }
  in.reset();
  (void)fs.remove(src);
  return stagedPath;
}

Error ApplyTo(const std::string& src, const std::string& target, FileSystem& fs) {
  auto staged = stageBeside(src, target, fs);
  if (!staged) return staged.error();
  const std::string& stagedPath = *staged;

  auto current = fs.mode(target);
  uint32_t mode = current ? *current : defaultMode;
  if (Error e = fs.chmod(stagedPath, mode)) {
    (void)fs.remove(stagedPath);
    return Error::wrap("update: cannot set permissions on new file: ", e);
  }

  const std::string backup = target + ".old";
  if (Error e = fs.remove(backup); e && !e.is(ErrNotExist)) {
    (void)fs.remove(stagedPath);
    return Error::wrap("update: cannot clear previous backup " + backup + ": ", e);
  }

  bool movedAside = false;
  if (Error e = fs.rename(target, backup)) {
    if (!e.is(ErrNotExist)) {
      (void)fs.remove(stagedPath);
      return Error::wrap("update: cannot move current executable aside: ", e);
    }
  } else {
    movedAside = true;
  }

  Error installErr = fs.rename(stagedPath, target);
  if (!installErr) return {};

  if (movedAside) {
    if (Error rollbackErr = fs.rename(backup, target)) {
      return Error::withCause("update: install failed (" + installErr.message() +
                                  ") AND rollback failed (" + rollbackErr.message() +
                                  "): the old executable is at " + backup,
                              installErr);
    }
  }
  (void)fs.remove(stagedPath);
  return Error::wrap("update: cannot put new executable in place: ", installErr);
}

Error cleanupOldAt(const std::string& exe, FileSystem& fs) {
  Error e = fs.remove(exe + ".old");
  if (e && !e.is(ErrNotExist)) return e;
  return {};
}

Error CleanupOld() {
  auto exe = executablePath();
  if (!exe) return Error::wrap("update: cannot locate current executable: ", exe.error());
  auto resolved = resolveLinks(*exe);
  return cleanupOldAt(resolved ? *resolved : *exe);
}

}  // namespace fv::fleet::update
