// Files, folders, paths and environment variables. Paths are UTF-8 on both
// targets; the Windows side converts at the system boundary.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/error.h"

namespace fv {

// Identity of "the file does not exist" errors from readFile and friends.
extern const Error ErrNotExist;

Result<std::string> readFile(const std::string& path);
// Creates or truncates path and writes data (mode 0644). With sync, the data is
// flushed to the disk before returning.
Error writeFile(const std::string& path, std::string_view data, bool sync = false);
// Creates path and every missing parent (mode 0755). An existing folder is fine.
Error makeDirs(const std::string& path);
// Renames from onto to, replacing an existing file.
Error renameReplace(const std::string& from, const std::string& to);
Error removeFile(const std::string& path);
bool pathExists(const std::string& path);

// "op path: reason" for a system error code of a file operation (errno on
// POSIX, GetLastError() on Windows); "not found" codes keep ErrNotExist reachable.
Error osFileError(const std::string& op, const std::string& path, unsigned long code);

// Value of an environment variable; empty when unset.
std::string getEnv(const char* name);
// Sets (or, with an empty value, removes) an environment variable of this process.
void setEnv(const char* name, const std::string& value);

// The per-user configuration folder: %AppData% on Windows, $XDG_CONFIG_HOME or
// $HOME/.config elsewhere. An error when it is not known (an empty variable).
Result<std::string> userConfigDir();

char pathSeparator();
bool isPathSeparator(char c);
// Joins the elements with the platform's separator and cleans the result:
// no doubled separators, no "." elements, ".." folded where possible.
std::string joinPath(std::initializer_list<std::string_view> parts);
std::string cleanPath(std::string_view path);
// cleanPath with the given separator ('\\' applies the Windows roots).
std::string cleanPathWith(std::string_view path, char sep);
// Everything before the last separator ("." when there is none).
std::string dirName(std::string_view path);
// The last element.
std::string baseName(std::string_view path);

}  // namespace fv
