#include "core/fs.h"

#include <vector>

namespace fv {

const Error ErrNotExist = Error::sentinel("file does not exist");

bool isPathSeparator(char c) { return c == '/' || c == pathSeparator(); }

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const char sep = pathSeparator();
  // A leading root (a separator, or a drive "C:" followed by one) is kept.
  std::string root;
  size_t i = 0;
  if (path.size() >= 2 && path[1] == ':' && sep == '\\') {
    root = std::string(path.substr(0, 2));
    i = 2;
  }
  if (i < path.size() && isPathSeparator(path[i])) {
    root += sep;
    ++i;
  }
  std::vector<std::string> parts;
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !isPathSeparator(path[j])) ++j;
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
