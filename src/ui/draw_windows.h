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
struct GdiTraits {
  static HGDIOBJ invalid() { return nullptr; }
  static void close(HGDIOBJ h) { DeleteObject(h); }
};
using GdiObject = Owned<GdiTraits, HGDIOBJ>;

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

// The four fonts of a window; the window deletes them when it closes.
struct FontSet {
  HFONT page = nullptr;
  HFONT card = nullptr;
  HFONT panel = nullptr;
  HFONT smallFont = nullptr;
  HFONT get(FontRole role) const;
};

inline constexpr UINT dtCentredLine = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

double detectScale();
HFONT createFont(int32_t height, int weight, const wchar_t* face);
FontSet makeFonts(double scale);
void deleteObject(HGDIOBJ& h);  // deletes and clears a handle that is not 0

HBRUSH createSolidBrush(Color c);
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
void setHot(HWND h);
HWND hotWnd();
LRESULT CALLBACK hoverProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

std::pair<HICON, HICON> appIcons(HINSTANCE inst);
// Registers a window class with the program's icons, the arrow cursor and the
// given background brush.
bool registerWindowClass(HINSTANCE inst, const wchar_t* name, WNDPROC proc, HBRUSH background);
void openBrowser(const std::string& target);

// A window of the given client size and style centred on the primary screen.
Rect centredWindowRect(int32_t clientW, int32_t clientH, DWORD style);

}  // namespace fv
