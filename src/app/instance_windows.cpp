// Takeover through a named manual-reset event: a newer instance signals it,
// every older instance's watcher posts WM_CLOSE to its window.
#include <windows.h>

#include <thread>

#include "app/instance.h"

namespace fv {
namespace {

constexpr DWORD errorAlreadyExists = 183;
constexpr DWORD waitObject0 = 0;
constexpr DWORD infinite = 0xFFFFFFFF;
constexpr UINT wmClose = 16;
constexpr const wchar_t* quitEventName = L"Local\\Fenwaite.ReviveDazoVirov.Quit";

// Created once, kept (and never closed) for the life of the process.
HANDLE quitEvent = nullptr;

}  // namespace

void takeOverExistingInstance() {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, quitEventName);
  if (h == nullptr) return;
  const DWORD created = GetLastError();
  quitEvent = h;
  if (created != errorAlreadyExists) return;
  SetEvent(h);
  waitForFreePort();
  // Our own watcher must not fire on the signal we just sent.
  ResetEvent(h);
}

void watchQuitSignal(void* hwnd) {
  if (quitEvent == nullptr || hwnd == nullptr) return;
  std::thread([ev = quitEvent, wnd = static_cast<HWND>(hwnd)] {
    if (WaitForSingleObject(ev, infinite) == waitObject0) PostMessageW(wnd, wmClose, 0, 0);
  }).detach();
}

}  // namespace fv
