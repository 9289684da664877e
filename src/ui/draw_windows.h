// GDI helpers shared by the consent dialog and the status window: scale,
// fonts, filled and rounded shapes, text, owner-drawn buttons, hover look,
// icons and opening pages. Window thread only. Include from *_windows.cpp.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "core/win_util.h"
#include "ui/colors.h"
#include "ui/layout.h"

namespace fv {

// Owner of a GDI object (font, brush, pen): deleted when the owner goes.
template <class T>
struct GdiTraits {
  static T invalid() { return nullptr; }
  static void close(T h) { DeleteObject(h); }
};
template <class T>
using GdiOwned = Owned<GdiTraits<T>, T>;
using FontHandle = GdiOwned<HFONT>;
using BrushHandle = GdiOwned<HBRUSH>;
using PenHandle = GdiOwned<HPEN>;

// Selects an object into a device context and selects the previous one back
// when it goes out of scope.
class SelectGuard {
 public:
  SelectGuard(HDC dc, HGDIOBJ obj) : dc_(dc), old_(obj ? SelectObject(dc, obj) : nullptr) {}
  ~SelectGuard() {
    if (old_) SelectObject(dc_, old_);
  }
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A window's (or with a null window, the screen's) device context from
// GetDC, released when the owner goes.
class WindowDC {
 public:
  explicit WindowDC(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
  ~WindowDC() {
    if (dc_) ReleaseDC(hwnd_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// The device context of one WM_PAINT: BeginPaint on creation, EndPaint when
// the owner goes.
class PaintDC {
 public:
  explicit PaintDC(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
  ~PaintDC() { EndPaint(hwnd_, &ps_); }
  PaintDC(const PaintDC&) = delete;
  PaintDC& operator=(const PaintDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// The object of a window whose class keeps it in GWLP_USERDATA: stored from
// CreateWindowExW's last argument on WM_NCCREATE, handed out for every later
// message and cleared after WM_NCDESTROY. Null before WM_NCCREATE.
template <class T>
T* windowState(HWND hwnd, UINT msg, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* state = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  return state;
}

// The four fonts of a window, deleted with it.
struct FontSet {
  FontHandle page, card, panel, smallFont;
  HFONT get(FontRole role) const;
};

// The three background brushes of both windows, deleted with them.
struct BrushSet {
  BrushHandle bg, card, header;
};

inline constexpr UINT dtCentredLine = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

double detectScale();
FontHandle createFont(int32_t height, int weight, const wchar_t* face);
FontSet makeFonts(double scale);
BrushHandle createSolidBrush(Color c);
BrushSet makeBrushes();
RECT toRECT(const Rect& r);
void fillSolid(HDC dc, const Rect& r, Color c);
void roundRect(HDC dc, const Rect& r, int32_t radius, Color fill, Color border, bool hasBorder);
void drawText(HDC dc, const std::string& text, const Rect& r, HFONT font, Color c, UINT flags);
int32_t textWidth(HDC dc, HFONT font, const std::string& text);
// A UTF-16 copy; a text holding a NUL byte becomes empty.
std::wstring utf16(const std::string& text);
void setText(HWND h, const std::string& text);
void setTextIfChanged(HWND h, std::string& current, const std::string& next);

void paintButton(const DRAWITEMSTRUCT& di, const std::string& text, bool primary, double scale,
                 HFONT font);

// Hover tracking of buttons and links: hand cursor and hot look.
void attachHover(HWND h);
// Whether the mouse is over this tracked control.
bool isHot(HWND ctl);

// The program's large and small icons, shared (the system owns them).
std::pair<HICON, HICON> appIcons(HINSTANCE inst);
// Registers a window class with the program's icons, the arrow cursor and the
// given background brush.
bool registerWindowClass(HINSTANCE inst, const wchar_t* name, WNDPROC proc, HBRUSH background);
void openBrowser(const std::string& target);

// A window of the given client size and style centred on the primary screen.
Rect centredWindowRect(int32_t clientW, int32_t clientH, DWORD style);

}  // namespace fv
