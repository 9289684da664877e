// The windows' palette (#RRGGBB as 0x00RRGGBB) and the conversion to the
// order GDI expects.
#pragma once

#include <cstdint>

namespace fv {

using Color = uint32_t;

inline constexpr Color colBg = 0xF3F3F3;
inline constexpr Color colCard = 0xFFFFFF;
inline constexpr Color colBorder = 0xE0E0E0;
inline constexpr Color colText = 0x1B1B1B;
inline constexpr Color colDim = 0x5F5F5F;
inline constexpr Color colDisabled = 0x9D9D9D;
inline constexpr Color colCtrl = 0xFDFDFD;
inline constexpr Color colCtrlBorder = 0xDADADA;
inline constexpr Color colAccent = 0x7E5F2C;
inline constexpr Color colAccentHover = 0x6F5427;
inline constexpr Color colAccentPress = 0x543F1D;
inline constexpr Color colOnAccent = 0xFFFFFF;
inline constexpr Color colOnAccentDim = 0xD2C7B5;
inline constexpr Color colSubtleHover = 0xF5F2EE;
inline constexpr Color colInfo = 0x0067C0;
inline constexpr Color colInfoHover = 0x005494;
inline constexpr Color colOK = 0x0F7B0F;
inline constexpr Color colOKBg = 0xD9EAD9;
inline constexpr Color colCaution = 0x9D5D00;
inline constexpr Color colCautionBg = 0xEFE5D6;
inline constexpr Color colWarn = 0xC42B1C;
inline constexpr Color colWarnBg = 0xF6DDDB;
inline constexpr Color colNeutralBg = 0xE5E5E5;
inline constexpr Color colTrack = 0xEAE5DD;

// 0x00RRGGBB -> 0x00BBGGRR (COLORREF): red and blue swap, green stays.
constexpr uint32_t colorRef(Color c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

// The colours of an owner-drawn button in one state.
struct ButtonColors {
  Color border = 0;
  Color fill = 0;
  Color text = 0;
  bool operator==(const ButtonColors&) const = default;
};

// The look of a push button: the first matching state decides (disabled,
// pressed, hot, normal), then whether it is the primary (accent) kind.
ButtonColors buttonColors(bool disabled, bool pressed, bool hot, bool primary);
// Whether a focused button shows its inner ring, and in which colour.
bool showsFocusRing(bool focused, bool disabled);
Color focusRingColor(bool primary);

}  // namespace fv
