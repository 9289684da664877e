#include <windows.h>

#include "child.h"
#include "core/win_util.h"

namespace fv::testproc {
namespace {

constexpr const wchar_t* quitEventName = L"Local\\Fenwaite.ReviveDazoVirov.Quit";

}  // namespace

std::unique_ptr<Child> Child::start(const std::string& exe, const std::string& logPath) {
  testsupport::ChildOptions options;
  options.outputPath = logPath;
  auto p = testsupport::ChildProcess::start(exe, options);
  if (!p.started()) return nullptr;
  return std::unique_ptr<Child>(new Child(std::move(p)));
}

// Signals the named event like a newer instance, then clears it again once
// the process has ended so that no later start sees the old signal.
void signalQuit(Child& c) {
  KernelHandle ev(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, quitEventName));
  if (!ev.valid()) return;
  SetEvent(ev.get());
  (void)c.wait(std::chrono::seconds(10));
  ResetEvent(ev.get());
}

// Owning the event without watching it is what a hung instance looks like.
HungInstance::HungInstance() {
  HANDLE h = CreateEventW(nullptr, TRUE, FALSE, quitEventName);
  if (h == nullptr) return;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  ok_ = true;
}

HungInstance::~HungInstance() {
  if (!ok_) return;
  KernelHandle h(reinterpret_cast<HANDLE>(handle_));
  ResetEvent(h.get());
}

}  // namespace fv::testproc
