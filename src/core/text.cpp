#include "core/text.h"

#include "core/utf.h"

namespace fv {

bool isSpaceAscii(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpaceAscii(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpaceAscii(s.back())) s.remove_suffix(1);
  return s;
}

namespace {
bool isUnicodeSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}
}  // namespace

std::string_view trimUnicodeSpace(std::string_view s) {
  // Leading.
  while (!s.empty()) {
    size_t len;
    char32_t c = decodeUtf8(s, 0, len);
    if (!isUnicodeSpace(c) || (c == 0xFFFD)) break;
    s.remove_prefix(len);
  }
  // Trailing: step back over the last code point.
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 &&
           s.size() - start < 4)
      --start;
    size_t len;
    char32_t c = decodeUtf8(s, start, len);
    if (start + len != s.size() || !isUnicodeSpace(c)) break;
    s.remove_suffix(len);
  }
  return s;
}

std::string toLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string toUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool equalsFoldAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && toLowerAscii(a) == toLowerAscii(b);
}

bool containsFoldAscii(std::string_view haystack, std::string_view needle) {
  return toLowerAscii(haystack).find(toLowerAscii(needle)) != std::string::npos;
}

std::vector<std::string> splitFields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpaceAscii(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !isSpaceAscii(s[j])) ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string collapseSpaces(std::string_view s) { return join(splitFields(s), " "); }

}  // namespace fv
