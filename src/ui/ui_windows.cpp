// Windows form of the windows until the dialog and status window are built:
// no consent can be given here, and the "window" is a hidden message-only
// window whose loop ends on WM_CLOSE (sent by a newer instance).
#include <windows.h>

#include "app/app.h"
#include "app/instance.h"
#include "ui/ui.h"

namespace fv {
namespace {

LRESULT CALLBACK hiddenProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

ConsentAnswer askConsent(const std::string&) { return {}; }

void blockQuitSignals() {}

void runUI(App&) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = hiddenProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"FenwaiteBridgeWindow";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Fenwaite Vantrel", 0, 0, 0, 0, 0,
                              HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  if (!hwnd) return;
  watchQuitSignal(hwnd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace fv
