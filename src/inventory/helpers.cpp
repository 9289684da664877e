#include "inventory/helpers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/text.h"

namespace fv {

std::string trimmed(std::string_view s) { return std::string(trimUnicodeSpace(s)); }

std::optional<uint64_t> parseUint64(std::string_view s) {
  s = trimUnicodeSpace(s);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

int64_t parseDiskIndex(std::string_view s) {
  s = trimUnicodeSpace(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return -1;
  // Accumulate as a negative number so that the full int64 range fits.
  int64_t v = 0;
  constexpr int64_t minV = std::numeric_limits<int64_t>::min();
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    int64_t digit = c - '0';
    if (v < (minV + digit) / 10) return -1;
    v = v * 10 - digit;
  }
  if (!negative) {
    if (v == minV) return -1;
    v = -v;
  }
  return v;
}

std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    std::string_view tt = trimUnicodeSpace(t);
    if (!tt.empty()) return std::string(tt);
  }
  return {};
}

int64_t firstPositive(std::initializer_list<int64_t> values) {
  for (int64_t v : values)
    if (v > 0) return v;
  return 0;
}

std::string normalizePNPID(std::string_view s) { return toUpperAscii(trimUnicodeSpace(s)); }

std::string cleanVendor(std::string_view s) {
  static constexpr std::array<std::string_view, 17> suffixes = {" TECHNOLOGY CO., LTD.",
                                                                " Technology Co., Ltd.",
                                                                " INTERNATIONAL CO., LTD.",
                                                                " International Co., Ltd.",
                                                                " COMPUTER INC.",
                                                                " COMPUTER INC",
                                                                " Computer Inc.",
                                                                " Computer Inc",
                                                                " CO., LTD.",
                                                                " Co., Ltd.",
                                                                " CO.,LTD.",
                                                                " Co.,Ltd.",
                                                                " Inc.",
                                                                " INC.",
                                                                " Inc",
                                                                " Ltd.",
                                                                " LTD."};
  std::string_view t = trimUnicodeSpace(s);
  size_t cut = 0;
  for (std::string_view suf : suffixes)
    if (suf.size() > cut && t.size() >= suf.size() && t.substr(t.size() - suf.size()) == suf)
      cut = suf.size();
  t.remove_suffix(cut);
  return trimmed(t);
}

std::string pcieLinkLabel(int64_t speed, int64_t width) {
  if (speed < 1 || speed > 6 || width < 1 || width > 32) return {};
  return "PCIe " + std::to_string(speed) + ".0 x" + std::to_string(width);
}

std::string formatLinkSpeed(uint64_t bps) {
  if (bps == 0) return {};
  if (bps < 1000000000ULL) return std::to_string(bps / 1000000ULL) + " Mbps";
  double g = static_cast<double>(bps) / 1e9;
  std::array<char, 64> buf{};
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), g, std::chars_format::fixed);
  return std::string(buf.data(), res.ptr) + " Gbps";
}

std::string wifiGeneration(const std::vector<std::string>& radios) {
  int best = 0;
  for (const std::string& r : radios) {
    std::string t = toLowerAscii(trimUnicodeSpace(r));
    int gen = 0;
    if (t == "802.11n")
      gen = 4;
    else if (t == "802.11ac")
      gen = 5;
    else if (t == "802.11ax")
      gen = 6;
    else if (t == "802.11be")
      gen = 7;
    if (gen > best) best = gen;
  }
  if (best == 0) return {};
  return "Wi-Fi " + std::to_string(best);
}

uint64_t divRound(uint64_t n, uint64_t d) {
  uint64_t q = n / d;
  uint64_t r = n % d;
  // r < d, so comparing r with d - r avoids overflowing 2r.
  if (r >= d - r) ++q;
  return q;
}

int64_t roundHalfAway(double v) { return static_cast<int64_t>(std::llround(v)); }

}  // namespace fv
