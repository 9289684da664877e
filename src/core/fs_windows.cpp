#include <windows.h>

#include "core/fs.h"
#include "core/utf.h"
#include "core/win_util.h"

namespace fv {
Error osFileError(const std::string& op, const std::string& path, unsigned long code) {
  DWORD err = static_cast<DWORD>(code);
  std::string msg = op + " " + path + ": " + winErrorText(err);
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
    return Error::withCause(msg, ErrNotExist);
  return Error::make(msg);
}

namespace {
Error osError(const std::string& op, const std::string& path, DWORD err) {
  return osFileError(op, path, err);
}
}  // namespace

char pathSeparator() { return '\\'; }

std::string getEnv(const char* name) {
  std::wstring wname = wide(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  buf.resize(n);
  return narrow(buf);
}

void setEnv(const char* name, const std::string& value) {
  SetEnvironmentVariableW(wide(name).c_str(), value.empty() ? nullptr : wide(value).c_str());
}

Result<std::string> userConfigDir() {
  std::string dir = getEnv("AppData");
  if (dir.empty()) return Error::make("%AppData% is not defined");
  return dir;
}

Result<std::string> readFile(const std::string& path) {
  FileHandle h(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return osError("open", path, GetLastError());
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr))
      return osError("read", path, GetLastError());
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

Error writeFile(const std::string& path, std::string_view data, bool sync) {
  FileHandle h(CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return osError("open", path, GetLastError());
  size_t off = 0;
  while (off < data.size()) {
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 1 << 20));
    if (!WriteFile(h.get(), data.data() + off, chunk, &put, nullptr))
      return osError("write", path, GetLastError());
    off += put;
  }
  if (sync && !FlushFileBuffers(h.get())) return osError("sync", path, GetLastError());
  if (!CloseHandle(h.release())) return osError("close", path, GetLastError());
  return {};
}

Error makeDirs(const std::string& path) {
  std::string p = cleanPath(path);
  DWORD attr = GetFileAttributesW(wide(p).c_str());
  if (attr != INVALID_FILE_ATTRIBUTES) {
    if (attr & FILE_ATTRIBUTE_DIRECTORY) return {};
    return Error::make("mkdir " + p + ": not a directory");
  }
  std::string parent = dirName(p);
  if (parent != p && parent != "." &&
      !(parent.size() <= 3 && parent.find(':') != std::string::npos)) {
    if (Error e = makeDirs(parent)) return e;
  }
  if (!CreateDirectoryW(wide(p).c_str(), nullptr)) {
    DWORD e = GetLastError();
    if (e != ERROR_ALREADY_EXISTS) return osError("mkdir", p, e);
  }
  return {};
}

Error renameReplace(const std::string& from, const std::string& to) {
  if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Error::make("rename " + from + " " + to + ": " + winErrorText(GetLastError()));
  return {};
}

Error removeFile(const std::string& path) {
  if (!DeleteFileW(wide(path).c_str())) return osError("remove", path, GetLastError());
  return {};
}

bool pathExists(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace fv
