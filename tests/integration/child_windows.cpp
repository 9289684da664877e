#include <windows.h>

#include "child.h"
#include "core/win_util.h"

namespace fv::testproc {
namespace {

constexpr const wchar_t* quitEventName = L"Local\\Fenwaite.ReviveDazoVirov.Quit";

}  // namespace

struct Child::Impl {
  KernelHandle process;
  std::optional<int> status;
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Child::~Child() {
  kill();
  wait(std::chrono::seconds(5));
}

std::unique_ptr<Child> Child::start(const std::string& exe, const std::string& logPath) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  FileHandle log(CreateFileW(wide(logPath).c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log.valid()) return nullptr;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = log.get();
  si.hStdError = log.get();
  std::wstring cmd = L"\"" + wide(exe) + L"\"";
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  auto impl = std::make_unique<Impl>();
  impl->process.reset(pi.hProcess);
  return std::unique_ptr<Child>(new Child(std::move(impl)));
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (impl_->status) return impl_->status;
  if (WaitForSingleObject(impl_->process.get(), static_cast<DWORD>(timeout.count())) !=
      WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(impl_->process.get(), &code);
  impl_->status = static_cast<int>(code);
  return impl_->status;
}

void Child::kill() {
  if (!impl_->status) TerminateProcess(impl_->process.get(), 137);
}

// Signals the named event like a newer instance, then clears it again once
// the process has ended so that no later start sees the old signal.
void signalQuit(const Child& c) {
  KernelHandle ev(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, quitEventName));
  if (!ev.valid()) return;
  SetEvent(ev.get());
  WaitForSingleObject(c.impl_->process.get(), 10000);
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
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  ResetEvent(h);
  CloseHandle(h);
}

}  // namespace fv::testproc
