// File operations used by release fetching and the executable swap, behind an
// interface so that failures of each step can be provoked in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace fv::fleet::update {

class ReadableFile;

class WritableFile {
 public:
  virtual ~WritableFile() = default;  // closes when still open, ignoring errors
  virtual const std::string& path() const = 0;
  virtual Error write(std::string_view data) = 0;
  // Flushes the data to the storage device.
  virtual Error sync() = 0;
  virtual Error close() = 0;
  // Ends writing and gives a reader of the same file from its start. Where
  // the system allows it (Windows) the file stays open throughout, so that
  // no one can write, replace or delete it between the last write and the
  // last read. Elsewhere it closes and reopens with openReadLocked.
  virtual fv::Result<std::unique_ptr<ReadableFile>> finishAndRead();
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Bytes read into buf; 0 at the end of the file.
  virtual fv::Result<size_t> read(char* buf, size_t size) = 0;
};

// Errors of remove and rename carry fv::ErrNotExist when the source is missing.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A new file dir/<prefix><random><suffix> that did not exist before.
  virtual fv::Result<std::unique_ptr<WritableFile>> createUnique(const std::string& dir,
                                                                 std::string_view prefix,
                                                                 std::string_view suffix);
  virtual fv::Result<std::unique_ptr<ReadableFile>> openRead(const std::string& path);
  // Opens for reading and, where the system allows it (Windows), keeps others
  // from writing, replacing or deleting the file while it is open.
  virtual fv::Result<std::unique_ptr<ReadableFile>> openReadLocked(const std::string& path);
  // The lowest nine permission bits.
  virtual fv::Result<uint32_t> mode(const std::string& path);
  virtual Error chmod(const std::string& path, uint32_t mode);
  // Deletes a file; a read-only file is deleted too.
  virtual Error remove(const std::string& path);
  // Renames from onto to, replacing an existing file.
  virtual Error rename(const std::string& from, const std::string& to);
};

// The real file system.
FileSystem& osFileSystem();

// Closes and reopens the path locked; the Windows writer overrides this.
inline fv::Result<std::unique_ptr<ReadableFile>> WritableFile::finishAndRead() {
  std::string p = path();
  if (Error e = close()) return e;
  return osFileSystem().openReadLocked(p);
}

// The system's folder for temporary files.
std::string systemTempDir();
// The path of the running executable.
fv::Result<std::string> executablePath();
// path with symbolic links resolved.
fv::Result<std::string> resolveLinks(const std::string& path);

}  // namespace fv::fleet::update
