#include "ui/colors.h"

namespace fv {

ButtonColors buttonColors(bool disabled, bool pressed, bool hot, bool primary) {
  if (disabled) return {colCtrlBorder, colCtrl, colDisabled};
  if (pressed) {
    if (primary) return {colAccentPress, colAccentPress, colOnAccent};
    return {colAccent, colSubtleHover, colAccent};
  }
  if (hot) {
    if (primary) return {colAccentHover, colAccentHover, colOnAccent};
    return {colAccent, colSubtleHover, colAccent};
  }
  if (primary) return {colAccent, colAccent, colOnAccent};
  return {colCtrlBorder, colCard, colAccent};
}

bool showsFocusRing(bool focused, bool disabled) { return focused && !disabled; }

Color focusRingColor(bool primary) { return primary ? colOnAccent : colAccent; }

}  // namespace fv
