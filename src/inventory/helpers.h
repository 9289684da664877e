// Small text and number helpers of the inventory builders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fv {

// White space (ASCII and Unicode) removed at both ends.
std::string trimmed(std::string_view s);

// An unsigned decimal number of digits only (after trimming) that fits in 64
// bits; nothing otherwise.
std::optional<uint64_t> parseUint64(std::string_view s);
// The trimmed text as a decimal integer with an optional sign; -1 when it is not one.
int64_t parseDiskIndex(std::string_view s);
// The first text that is not empty after trimming, trimmed; empty when none.
std::string firstNonEmpty(std::initializer_list<std::string_view> texts);
// The first value above 0; 0 when none.
int64_t firstPositive(std::initializer_list<int64_t> values);
// Trimmed and upper-cased.
std::string normalizePNPID(std::string_view s);
// The vendor name without one company-form suffix ("ASUSTeK COMPUTER INC." -> "ASUSTeK").
std::string cleanVendor(std::string_view s);
// "PCIe 4.0 x16" for speed code 1..6 and width 1..32; empty otherwise.
std::string pcieLinkLabel(int64_t speed, int64_t width);
// "100 Mbps", "2.5 Gbps"; empty for 0.
std::string formatLinkSpeed(uint64_t bps);
// "Wi-Fi 6" for the highest generation among the 802.11 radio types; empty when none.
std::string wifiGeneration(const std::vector<std::string>& radios);

// n / d rounded to the nearest whole number, halves away from zero (d > 0).
uint64_t divRound(uint64_t n, uint64_t d);
// A real number rounded to the nearest whole number, halves away from zero.
int64_t roundHalfAway(double v);

}  // namespace fv
