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
  HBRUSH brushBg = nullptr, brushCard = nullptr, brushHeader = nullptr;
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
  void releaseGDI();
};

consentUI* consent = nullptr;

LRESULT CALLBACK consentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  consentUI* c = consent;
  if (!c) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      c->paint(dc);
      EndPaint(hwnd, &ps);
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
          paintButton(*di, "同意並開始使用", true, c->scale, c->fonts.card);
          return 1;
        case idcDecline:
          paintButton(*di, "不同意", false, c->scale, c->fonts.card);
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
  brushBg = createSolidBrush(colBg);
  brushCard = createSolidBrush(colCard);
  brushHeader = createSolidBrush(colAccent);
  if (!registerWindowClass(inst, consentClass, consentProc, brushBg)) return false;

  fonts = makeFonts(scale);
  Rect r = centredWindowRect(px(consentW), px(consentH), consentStyle);
  hwnd = CreateWindowExW(0, consentClass, L"Fenwaite Vantrel", consentStyle, r.left, r.top,
                         r.width(), r.height(), nullptr, nullptr, inst, nullptr);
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
  HBRUSH brush = brushBg;
  if (ctl == hTitle) {
    text = colOnAccent, brush = brushHeader;
  } else if (ctl == hSub) {
    text = colOnAccentDim, brush = brushHeader;
  } else if (ctl == hText1 || ctl == hReport) {
    text = colText, brush = brushCard;
  } else if (ctl == hWho || ctl == hNote) {
    text = colDim, brush = brushCard;
  } else if (ctl == hLink) {
    text = colInfo;
  } else if (ctl == hFoot) {
    text = colDisabled;
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colorRef(text));
  return reinterpret_cast<LRESULT>(brush);
}

void consentUI::releaseGDI() {
  HGDIOBJ objs[] = {fonts.page, fonts.card, fonts.panel, fonts.smallFont,
                    brushBg,    brushCard,  brushHeader};
  for (HGDIOBJ& o : objs) deleteObject(o);
  fonts = {};
  brushBg = brushCard = brushHeader = nullptr;
}

}  // namespace

ConsentAnswer askConsent(const std::string& privacyURL) {
  SetProcessDPIAware();
  consentUI c;
  c.scale = detectScale();
  c.privacy = privacyURL;
  consent = &c;
  if (!c.createWindow()) {
    if (c.hwnd) DestroyWindow(c.hwnd);
    c.releaseGDI();
    UnregisterClassW(consentClass, GetModuleHandleW(nullptr));
    consent = nullptr;
    return {};
  }
  MSG msg;
  while (static_cast<int32_t>(GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    if (IsDialogMessageW(c.hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DestroyWindow(c.hwnd);
  c.releaseGDI();
  // The class is no longer needed; its background brush is gone.
  UnregisterClassW(consentClass, GetModuleHandleW(nullptr));
  ConsentAnswer ans{c.agreed, c.report};
  consent = nullptr;
  return ans;
}

}  // namespace fv
