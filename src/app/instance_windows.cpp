// Takeover through a named manual-reset event: a newer instance signals it,
// every older instance's watcher posts WM_CLOSE to its window.
#include <windows.h>

#include <mutex>
#include <thread>

#include "app/instance.h"
#include "core/win_util.h"

namespace fv {
namespace {

constexpr const wchar_t* quitEventName = L"Local\\Fenwaite.ReviveDazoVirov.Quit";

class WindowsClaim;

// The claim of this run, for the window's watchQuitSignal call to find.
std::mutex currentMu;
WindowsClaim* current = nullptr;

class WindowsClaim : public InstanceClaim {
 public:
  explicit WindowsClaim(KernelHandle quit)
      : quit_(std::move(quit)), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    std::lock_guard lock(currentMu);
    current = this;
  }
  ~WindowsClaim() override {
    {
      std::lock_guard lock(currentMu);
      if (current == this) current = nullptr;
    }
    // Wakes the watcher and joins it.
    if (stop_.valid()) SetEvent(stop_.get());
    watcher_ = std::jthread();
  }

  // Starts the watcher once: it waits for the quit signal or the end of the
  // claim, and on the signal asks the window to close.
  void watch(HWND hwnd) {
    if (watcher_.joinable() || !quit_.valid() || !stop_.valid()) return;
    watcher_ = std::jthread([this, hwnd] {
      const HANDLE waits[] = {quit_.get(), stop_.get()};
      if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    });
  }

 private:
  KernelHandle quit_;
  KernelHandle stop_;
  std::jthread watcher_;  // last: stopped and joined before the events close
};

}  // namespace

std::unique_ptr<InstanceClaim> takeOverExistingInstance() {
  KernelHandle quit(CreateEventW(nullptr, TRUE, FALSE, quitEventName));
  if (!quit.valid()) return std::make_unique<InstanceClaim>();
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    SetEvent(quit.get());
    waitForFreePort();
    // Our own watcher must not fire on the signal we just sent.
    ResetEvent(quit.get());
  }
  return std::make_unique<WindowsClaim>(std::move(quit));
}

void watchQuitSignal(void* hwnd) {
  if (hwnd == nullptr) return;
  std::lock_guard lock(currentMu);
  if (current) current->watch(static_cast<HWND>(hwnd));
}

}  // namespace fv
