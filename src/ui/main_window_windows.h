// The status window's state, shared by its files. Window thread only.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "core/context.h"
#include "ui/cards.h"
#include "ui/draw_windows.h"
#include "ui/window_model.h"

namespace fv {

inline constexpr UINT wmAppUpdate = WM_APP + 1;
inline constexpr UINT_PTR idtStatus = 1;
inline constexpr UINT_PTR idtSweep = 2;
inline constexpr UINT_PTR idtCopied = 3;
inline constexpr UINT statusEvery = 700;
inline constexpr UINT copiedFeedback = 1500;

struct winUI {
  const WindowModel& app;  // what the window shows and does, from the program
  double scale = 1.0;
  HWND hwnd = nullptr;
  HWND hTitle = nullptr, hSub = nullptr, hCardTop = nullptr, hHint = nullptr, hButton = nullptr,
       hVerTitle = nullptr, hVersion = nullptr, hStatus = nullptr, hUpdate = nullptr,
       hIDTitle = nullptr, hInstallID = nullptr, hCopyID = nullptr, hFoot = nullptr,
       hPrivacy = nullptr, hLicense = nullptr;
  bool copied = false;
  bool checking = false;
  std::string statusText;
  std::string updateText;
  FontSet fonts;
  BrushSet brushes;
  Pill svcPill, verPill;
  Bar svcBar, verBar;
  bool sweeping = false;
  std::chrono::steady_clock::time_point sweepStart;
  // The manual update check: its task and the context it runs under (a child
  // of the run's root context, ended when the window's message loop ends).
  Context checkCtx;
  Context::CancelFunc stopChecks;
  std::thread checkTask;

  winUI(const WindowModel& a, double s) : app(a), scale(s) {}
  int px(int v) const { return scalePx(scale, v); }

  // Window and controls.
  bool createWindow();
  void buildControls();
  int measure(HFONT font, const std::string& text);
  void messageLoop();
  // The class's window procedure: finds the window's object and hands it the message.
  static LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT ctlColor(HDC dc, HWND ctl);
  void command(int id);
  void copyInstallID();
  void startUpdateCheck();
  void startSelfUpdate();
  // Ends a running manual check and waits for its task.
  void endChecks();

  // Cards and painting.
  VersionInputs versionInputs() const;
  // Shows the service card; true when the state shown is final (no more polling).
  bool refreshStatus();
  void refreshVersionCard();
  void paint(HDC dc);
  void paintCard(HDC dc, int y, int h, int rowY, const std::string& title, const Pill& pill,
                 const Bar& bar);
  void paintBar(HDC dc, const Rect& track, const Bar& bar);
  void syncSweep();
  void sweepTick();
};

bool copyToClipboard(HWND hwnd, const std::string& text);

}  // namespace fv
