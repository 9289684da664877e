// Hover tracking: buttons and links are subclassed so that they show a hand
// cursor and repaint in their hot look while the mouse is over them. Each
// control keeps its previous procedure in a window property, and the hot
// control of a window is a property of its parent, so the state lives with
// the windows it belongs to.
#include "ui/draw_windows.h"

namespace fv {
namespace {

constexpr wchar_t prevProcProp[] = L"Fenwaite.HoverPrev";
constexpr wchar_t hotProp[] = L"Fenwaite.HoverHot";

WNDPROC previousProc(HWND h) { return reinterpret_cast<WNDPROC>(GetPropW(h, prevProcProp)); }

HWND hotOf(HWND parent) { return parent ? static_cast<HWND>(GetPropW(parent, hotProp)) : nullptr; }

// Makes ctl the parent's hot control (or none with a null ctl) and repaints
// the control that loses and the one that gains the hot look.
void setHot(HWND parent, HWND ctl) {
  if (!parent) return;
  HWND prev = hotOf(parent);
  if (prev == ctl) return;
  if (ctl) {
    SetPropW(parent, hotProp, ctl);
  } else {
    RemovePropW(parent, hotProp);
  }
  if (prev) InvalidateRect(prev, nullptr, TRUE);
  if (ctl) InvalidateRect(ctl, nullptr, TRUE);
}

LRESULT CALLBACK hoverProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC prev = previousProc(hwnd);
  switch (msg) {
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return 1;
    case WM_NCDESTROY: {
      HWND parent = GetParent(hwnd);
      if (hotOf(parent) == hwnd) RemovePropW(parent, hotProp);
      RemovePropW(hwnd, prevProcProp);
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prev));
      break;
    }
    case WM_MOUSEMOVE: {
      setHot(GetParent(hwnd), hwnd);
      TRACKMOUSEEVENT tme{};
      tme.cbSize = sizeof tme;
      tme.dwFlags = TME_LEAVE;
      tme.hwndTrack = hwnd;
      tme.dwHoverTime = 0;
      TrackMouseEvent(&tme);
      break;
    }
    case WM_MOUSELEAVE:
      if (isHot(hwnd)) setHot(GetParent(hwnd), nullptr);
      break;
    default:
      break;
  }
  if (prev) return CallWindowProcW(prev, hwnd, msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void attachHover(HWND h) {
  if (!h || previousProc(h)) return;
  auto prev = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC));
  if (!prev || !SetPropW(h, prevProcProp, reinterpret_cast<HANDLE>(prev))) return;
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hoverProc));
}

bool isHot(HWND ctl) { return ctl && hotOf(GetParent(ctl)) == ctl; }

}  // namespace fv
