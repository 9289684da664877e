#include "ui/draw_windows.h"

#include <shellapi.h>

namespace fv {

HFONT FontSet::get(FontRole role) const {
  switch (role) {
    case FontRole::page:
      return page.get();
    case FontRole::card:
      return card.get();
    case FontRole::panel:
      return panel.get();
    case FontRole::smallText:
      return smallFont.get();
  }
  return panel.get();
}

double detectScale() {
  WindowDC screen(nullptr);
  if (!screen.get()) return 1.0;
  int dpi = GetDeviceCaps(screen.get(), LOGPIXELSX);
  if (dpi == 0) return 1.0;
  return static_cast<double>(dpi) / 96.0;
}

FontHandle createFont(int32_t height, int weight, const wchar_t* face) {
  return FontHandle(CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0,
                                face));
}

FontSet makeFonts(double scale) {
  const std::wstring face = wide(fontFace);
  auto make = [&](FontRole role) {
    FontSpec s = fontSpec(role);
    return createFont(fontHeight(s.points, scale), s.weight, face.c_str());
  };
  return {make(FontRole::page), make(FontRole::card), make(FontRole::panel),
          make(FontRole::smallText)};
}

BrushHandle createSolidBrush(Color c) { return BrushHandle(CreateSolidBrush(colorRef(c))); }

BrushSet makeBrushes() {
  return {createSolidBrush(colBg), createSolidBrush(colCard), createSolidBrush(colAccent)};
}

RECT toRECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

void fillSolid(HDC dc, const Rect& r, Color c) {
  BrushHandle brush = createSolidBrush(c);
  RECT rc = toRECT(r);
  FillRect(dc, &rc, brush.get());
}

void roundRect(HDC dc, const Rect& r, int32_t radius, Color fill, Color border, bool hasBorder) {
  BrushHandle brush = createSolidBrush(fill);
  PenHandle pen(CreatePen(PS_SOLID, 1, colorRef(hasBorder ? border : fill)));
  // Declared in this order so that the pen is selected back out before the brush.
  SelectGuard selBrush(dc, brush.get());
  SelectGuard selPen(dc, pen.get());
  RoundRect(dc, r.left, r.top, r.right, r.bottom, 2 * radius, 2 * radius);
}

void drawText(HDC dc, const std::string& text, const Rect& r, HFONT font, Color c, UINT flags) {
  SelectGuard sel(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colorRef(c));
  std::wstring w = utf16(text);
  RECT rc = toRECT(r);
  DrawTextW(dc, w.c_str(), -1, &rc, flags);
}

int32_t textWidth(HDC dc, HFONT font, const std::string& text) {
  if (text.empty()) return 0;
  std::wstring w = utf16(text);
  if (w.empty()) return 0;
  SelectGuard sel(dc, font);
  SIZE sz{};
  if (!GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &sz)) return 0;
  return sz.cx;
}

std::wstring utf16(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::wstring();
  return wide(text);
}

void setText(HWND h, const std::string& text) {
  if (!h) return;
  SetWindowTextW(h, utf16(text).c_str());
}

void setTextIfChanged(HWND h, std::string& current, const std::string& next) {
  if (current == next) return;
  current = next;
  setText(h, next);
}

void paintButton(const DRAWITEMSTRUCT& di, const std::string& text, bool primary, double scale,
                 HFONT font) {
  const bool disabled = di.itemState & ODS_DISABLED;
  const bool pressed = di.itemState & ODS_SELECTED;
  const bool focused = di.itemState & ODS_FOCUS;
  const bool hot = isHot(di.hwndItem);
  ButtonColors c = buttonColors(disabled, pressed, hot, primary);
  const Rect r{di.rcItem.left, di.rcItem.top, di.rcItem.right, di.rcItem.bottom};
  const int32_t radius = scalePx(scale, btnR);
  roundRect(di.hDC, r, radius, c.fill, c.border, true);
  if (showsFocusRing(focused, disabled)) {
    const int32_t in = scalePx(scale, 3);
    roundRect(di.hDC, {r.left + in, r.top + in, r.right - in, r.bottom - in}, radius, c.fill,
              focusRingColor(primary), true);
  }
  drawText(di.hDC, text, r, font, c.text, dtCentredLine);
}

std::pair<HICON, HICON> appIcons(HINSTANCE inst) {
  auto large = static_cast<HICON>(
      LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  // LR_SHARED: the system frees them; the small size is a system size.
  auto smallIcon = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  if (!large || !smallIcon) {
    HICON stock = LoadIconW(nullptr, IDI_APPLICATION);
    if (!large) large = stock;
    if (!smallIcon) smallIcon = stock;
  }
  return {large, smallIcon};
}

void openBrowser(const std::string& target) {
  ShellExecuteW(nullptr, L"open", utf16(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

Rect centredWindowRect(int32_t w, int32_t h, DWORD style) {
  RECT rc{0, 0, w, h};
  AdjustWindowRect(&rc, style, FALSE);
  const int32_t outerW = rc.right - rc.left;
  const int32_t outerH = rc.bottom - rc.top;
  Point p = centredOn(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), outerW, outerH);
  return {p.x, p.y, p.x + outerW, p.y + outerH};
}

bool registerWindowClass(HINSTANCE inst, const wchar_t* name, WNDPROC proc, HBRUSH background) {
  auto [iconLarge, iconSmall] = appIcons(inst);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_VREDRAW | CS_HREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hIcon = iconLarge;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  wc.hIconSm = iconSmall;
  return RegisterClassExW(&wc) != 0;
}

}  // namespace fv
