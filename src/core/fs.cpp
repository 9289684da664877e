#include "core/fs.h"

#include <vector>

namespace fv {

const Error ErrNotExist = Error::sentinel("file does not exist");

bool isPathSeparator(char c) { return c == '/' || c == pathSeparator(); }

std::string cleanPath(std::string_view path) { return cleanPathWith(path, pathSeparator()); }

std::string cleanPathWith(std::string_view path, char sep) {
  if (path.empty()) return ".";
  auto isSep = [sep](char c) { return c == '/' || c == sep; };
  const bool windows = sep == '\\';
  // A leading root is kept: a separator; on Windows also a drive "C:" (with or
  // without a separator after it) or a share "\\server\share\" (UNC, which
  // includes the "\\?\" and "\\.\" forms).
  std::string root;
  size_t i = 0;
  if (windows && path.size() >= 3 && isSep(path[0]) && isSep(path[1]) && !isSep(path[2])) {
    root = "\\\\";
    i = 2;
    for (int part = 0; part < 2 && i < path.size(); ++part) {
      size_t j = i;
      while (j < path.size() && !isSep(path[j])) ++j;
      root.append(path.substr(i, j - i));
      root += sep;
      i = j < path.size() ? j + 1 : j;
      while (i < path.size() && isSep(path[i])) ++i;
    }
    if (root.back() != sep) root += sep;
  } else {
    if (windows && path.size() >= 2 && path[1] == ':') {
      root = std::string(path.substr(0, 2));
      i = 2;
    }
    if (i < path.size() && isSep(path[i])) {
      root += sep;
      ++i;
    }
  }
  std::vector<std::string> parts;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !isSep(path[j])) ++j;
    std::string part(path.substr(i, j - i));
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    if (part == ".." && !root.empty() && root.back() == sep) continue;
    parts.push_back(std::move(part));
  }
  std::string out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += sep;
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!s.empty()) s += pathSeparator();
    s += p;
  }
  return s.empty() ? std::string() : cleanPath(s);
}

std::string dirName(std::string_view path) {
  size_t k = path.size();
  while (k > 0 && !isPathSeparator(path[k - 1])) --k;
  if (k == 0) return ".";
  return cleanPath(path.substr(0, k));
}

std::string baseName(std::string_view path) {
  while (!path.empty() && isPathSeparator(path.back())) path.remove_suffix(1);
  size_t k = path.size();
  while (k > 0 && !isPathSeparator(path[k - 1])) --k;
  return std::string(path.substr(k));
}

}  // namespace fv
