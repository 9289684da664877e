// Hover tracking: buttons and links are subclassed so that they show a hand
// cursor and repaint in their hot look while the mouse is over them.
#include <map>

#include "ui/draw_windows.h"

namespace fv {
namespace {

HWND hot = nullptr;
std::map<HWND, WNDPROC> oldProcs;
const WNDPROC hoverProcPtr = hoverProc;
constexpr int gwlpWndProc = GWLP_WNDPROC;

}  // namespace

HWND hotWnd() { return hot; }

void attachHover(HWND h) {
  if (!h) return;
  auto prev = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(h, gwlpWndProc, reinterpret_cast<LONG_PTR>(hoverProcPtr)));
  if (prev) oldProcs[h] = prev;
}

void setHot(HWND h) {
  if (h == hot) return;
  HWND prev = hot;
  hot = h;
  if (prev) InvalidateRect(prev, nullptr, TRUE);
  if (h) InvalidateRect(h, nullptr, TRUE);
}

LRESULT CALLBACK hoverProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WNDPROC prev = nullptr;
  if (auto it = oldProcs.find(hwnd); it != oldProcs.end()) prev = it->second;
  switch (msg) {
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));
      return 1;
    case WM_NCDESTROY:
      if (hwnd == hot) hot = nullptr;
      oldProcs.erase(hwnd);
      break;
    case WM_MOUSEMOVE: {
      setHot(hwnd);
      TRACKMOUSEEVENT tme{};
      tme.cbSize = sizeof tme;
      tme.dwFlags = TME_LEAVE;
      tme.hwndTrack = hwnd;
      tme.dwHoverTime = 0;
      TrackMouseEvent(&tme);
      break;
    }
    case WM_MOUSELEAVE:
      if (hwnd == hot) setHot(nullptr);
      break;
    default:
      break;
  }
  if (prev) return CallWindowProcW(prev, hwnd, msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace fv
