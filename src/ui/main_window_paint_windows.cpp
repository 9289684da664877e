// The status window's cards: their states, the painting of the window's
// background layer, pills and bars, and the bar animation.
#include "ui/main_window_windows.h"

namespace fv {

VersionInputs winUI::versionInputs() const { return readVersionInputs(app, checking); }

bool winUI::refreshStatus() {
  const bool ready = app.serviceReady && app.serviceReady();
  const bool failed = static_cast<bool>(app.startErr);
  ServiceCard c = serviceCard(failed, ready);
  svcPill = c.pill;
  svcBar = c.bar;
  setText(hHint, c.hint);
  EnableWindow(hButton, c.openEnabled);
  RECT rc = toRECT(cardRect(scale, svcY, svcH));
  InvalidateRect(hwnd, &rc, FALSE);
  syncSweep();
  return failed || ready;
}

void winUI::refreshVersionCard() {
  VersionCard c = versionCard(versionInputs());
  verPill = c.pill;
  verBar = c.bar;
  setTextIfChanged(hStatus, statusText, c.status);
  EnableWindow(hUpdate, c.buttonEnabled);
  setTextIfChanged(hUpdate, updateText, c.buttonText);
  RECT rc = toRECT(cardRect(scale, verY, verH));
  InvalidateRect(hwnd, &rc, FALSE);
  syncSweep();
}

void winUI::paint(HDC dc) {
  fillSolid(dc, {0, 0, px(clientW), px(headerH)}, colAccent);
  paintCard(dc, idY, idH, idRowY, "硬體識別碼", Pill{}, Bar{});
  paintCard(dc, svcY, svcH, svcRowY, "檢測服務", svcPill, svcBar);
  paintCard(dc, verY, verH, verRowY, "程式版本", verPill, verBar);
  fillSolid(dc, {px(cardX), px(footerY), px(cardX + cardW), px(footerY) + 1}, colBorder);
}

void winUI::paintCard(HDC dc, int y, int h, int rowY, const std::string& title, const Pill& pill,
                      const Bar& bar) {
  roundRect(dc, cardRect(scale, y, h), px(cardR), colCard, colBorder, true);
  if (!pill.text.empty()) {
    const int32_t titleW = textWidth(dc, fonts.card.get(), title);
    const int32_t textW = textWidth(dc, fonts.smallFont.get(), pill.text);
    Rect r = pillRect(scale, rowY, titleW, textW);
    roundRect(dc, r, px(pillR), pill.bg, pill.bg, false);
    drawText(dc, pill.text, r, fonts.smallFont.get(), pill.fg, dtCentredLine);
  }
  if (bar.mode != barNone) paintBar(dc, barRect(scale, y, h), bar);
}

void winUI::paintBar(HDC dc, const Rect& track, const Bar& bar) {
  roundRect(dc, track, px(barR), colTrack, colTrack, false);
  Segment s;
  if (bar.mode == barSweep) {
    s = sweepSegment(track, std::chrono::steady_clock::now() - sweepStart, scale);
  } else {
    s = fractionSegment(track, bar.frac, scale);
  }
  if (!s.visible) return;
  roundRect(dc, {s.left, track.top, s.right, track.bottom}, px(barR), colAccent, colAccent, false);
}

void winUI::syncSweep() {
  const bool needed = svcBar.mode == barSweep || verBar.mode == barSweep;
  if (needed && !sweeping) {
    sweepStart = std::chrono::steady_clock::now();
    SetTimer(hwnd, idtSweep, static_cast<UINT>(sweepTickEvery.count()), nullptr);
    sweeping = true;
  } else if (!needed && sweeping) {
    KillTimer(hwnd, idtSweep);
    sweeping = false;
  }
}

void winUI::sweepTick() {
  if (svcBar.mode == barSweep) {
    RECT rc = toRECT(barRect(scale, svcY, svcH));
    InvalidateRect(hwnd, &rc, FALSE);
  }
  if (verBar.mode == barSweep) {
    RECT rc = toRECT(barRect(scale, verY, verH));
    InvalidateRect(hwnd, &rc, FALSE);
  }
}

}  // namespace fv
