// Small text helpers shared by the subsystems. ASCII rules only: letters
// outside ASCII are left as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fv {

bool isSpaceAscii(char c);
// Trims ASCII white space (space, \t, \n, \v, \f, \r) at both ends.
std::string_view trimSpace(std::string_view s);
// Also trims the Unicode white space characters (U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trimUnicodeSpace(std::string_view s);
std::string toLowerAscii(std::string_view s);
std::string toUpperAscii(std::string_view s);
bool equalsFoldAscii(std::string_view a, std::string_view b);
bool containsFoldAscii(std::string_view haystack, std::string_view needle);
// Splits at runs of ASCII white space; no empty pieces.
std::vector<std::string> splitFields(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// splitFields then join with single spaces.
std::string collapseSpaces(std::string_view s);

}  // namespace fv
