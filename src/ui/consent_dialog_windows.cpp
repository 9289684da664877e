// The first-start consent dialog: what the program does with the computer's
// data, who collects it, the reporting check box, and agree or decline.
#include <vector>

#include "ui/draw_windows.h"
#include "ui/ui.h"

namespace fv {
namespace {

constexpr wchar_t consentClass[] = L"FenwaiteConsentWindow";
constexpr DWORD consentStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD staticStyle = WS_CHILD | WS_VISIBLE | SS_NOPREFIX;
constexpr DWORD checkBoxStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_MULTILINE | BS_TOP | BS_AUTOCHECKBOX;
constexpr DWORD buttonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;

struct consentUI {
  double scale = 1.0;
  std::string privacy;
  HWND hwnd = nullptr;
  HWND hTitle = nullptr, hSub = nullptr, hText1 = nullptr, hWho = nullptr, hLink = nullptr,
       hFoot = nullptr, hReport = nullptr, hNote = nullptr, hAgree = nullptr, hDecline = nullptr;
  FontSet fonts;
  BrushSet brushes;
  bool agreed = false;
  bool report = false;

  int px(int v) const { return scalePx(scale, v); }
  bool createWindow();
  void buildControls();
  HWND makeControl(const CtlSpec& s);
  void setReport(bool on) {
    SendMessageW(hReport, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  bool readReport() const { return SendMessageW(hReport, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void paint(HDC dc);
  LRESULT ctlColor(HDC dc, HWND ctl);
};

LRESULT CALLBACK consentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  consentUI* c = windowState<consentUI>(hwnd, msg, lp);
  if (!c) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_PAINT: {
      PaintDC dc(hwnd);
      c->paint(dc.get());
      return 0;
    }
    case WM_CLOSE:
      c->agreed = false;
      PostQuitMessage(0);
      return 0;
    case WM_DRAWITEM: {
      const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      switch (LOWORD(wp)) {
        case idcAgree:
          paintButton(*di, "同意並開始使用", true, c->scale, c->fonts.card.get());
          return 1;
        case idcDecline:
          paintButton(*di, "不同意", false, c->scale, c->fonts.card.get());
          return 1;
      }
      break;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case idcAgree:
          c->agreed = true;
          c->report = c->readReport();
          PostQuitMessage(0);
          return 0;
        case idcDecline:
        case idCancel:
          c->agreed = false;
          PostQuitMessage(0);
          return 0;
        case idcReadFull:
          openBrowser(c->privacy);
          return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      return c->ctlColor(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

bool consentUI::createWindow() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  brushes = makeBrushes();
  if (!registerWindowClass(inst, consentClass, consentProc, brushes.bg.get())) return false;

  fonts = makeFonts(scale);
  Rect r = centredWindowRect(px(consentW), px(consentH), consentStyle);
  hwnd = CreateWindowExW(0, consentClass, L"Fenwaite Vantrel", consentStyle, r.left, r.top,
                         r.width(), r.height(), nullptr, nullptr, inst, this);
  if (!hwnd) return false;
  buildControls();
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  SetFocus(hAgree);
  return true;
}

HWND consentUI::makeControl(const CtlSpec& s) {
  const wchar_t* cls = L"STATIC";
  DWORD style = staticStyle;
  switch (s.kind) {
    case CtlKind::link:
      style |= SS_NOTIFY;
      break;
    case CtlKind::checkBox:
      cls = L"BUTTON";
      style = checkBoxStyle;
      break;
    case CtlKind::button:
      cls = L"BUTTON";
      style = buttonStyle;
      break;
    default:
      break;
  }
  HWND h = CreateWindowExW(0, cls, utf16(s.text).c_str(), style, px(s.x), px(s.y), px(s.w), px(s.h),
                           hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)),
                           GetModuleHandleW(nullptr), nullptr);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.get(s.font)), TRUE);
  return h;
}

void consentUI::buildControls() {
  HWND* fields[] = {&hTitle, &hSub,  &hText1,   &hWho,   &hReport,
                    &hNote,  &hLink, &hDecline, &hAgree, &hFoot};
  const auto& specs = consentControls();
  for (size_t i = 0; i < specs.size(); ++i) {
    *fields[i] = makeControl(specs[i]);
    if (fields[i] == &hReport) {
      setReport(true);
      report = true;
    }
  }
  attachHover(hAgree);
  attachHover(hDecline);
  attachHover(hLink);
}

void consentUI::paint(HDC dc) {
  fillSolid(dc, {0, 0, px(consentW), px(headerH)}, colAccent);
  roundRect(dc, {px(cardX), px(cardTopY), px(cardX + cardW), px(cardTopY + cCardH)}, px(cardR),
            colCard, colBorder, true);
  roundRect(dc, {px(cardX), px(cBoxY), px(cardX + cardW), px(cBoxY + cBoxH)}, px(cardR), colCard,
            colBorder, true);
}

LRESULT consentUI::ctlColor(HDC dc, HWND ctl) {
  Color text = colText;
  HBRUSH brush = brushes.bg.get();
  if (ctl == hTitle) {
    text = colOnAccent, brush = brushes.header.get();
  } else if (ctl == hSub) {
    text = colOnAccentDim, brush = brushes.header.get();
  } else if (ctl == hText1 || ctl == hReport) {
    text = colText, brush = brushes.card.get();
  } else if (ctl == hWho || ctl == hNote) {
    text = colDim, brush = brushes.card.get();
  } else if (ctl == hLink) {
    text = colInfo;
  } else if (ctl == hFoot) {
    text = colDisabled;
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colorRef(text));
  return reinterpret_cast<LRESULT>(brush);
}

}  // namespace

ConsentAnswer askConsent(const std::string& privacyURL) {
  SetProcessDPIAware();
  // The dialog's state lives for this call; the window goes first, then the
  // class, then the fonts and brushes.
  consentUI c;
  c.scale = detectScale();
  c.privacy = privacyURL;
  struct Teardown {
    consentUI& c;
    ~Teardown() {
      if (c.hwnd) DestroyWindow(c.hwnd);
      UnregisterClassW(consentClass, GetModuleHandleW(nullptr));
    }
  } teardown{c};
  if (!c.createWindow()) return {};
  MSG msg;
  while (static_cast<int32_t>(GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    if (IsDialogMessageW(c.hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return {c.agreed, c.report};
}

}  // namespace fv
