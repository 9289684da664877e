// Child processes on Windows: CreateProcessW with a hidden window and
// CREATE_NO_WINDOW, two pipes drained together, the null device as standard
// input, an explicit list of the handles the child inherits, and a job object
// so that a kill ends the whole tree.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "core/win_util.h"
#include "inventory/process.h"

namespace fv {
namespace {

Error lastError(const std::string& what) {
  DWORD code = GetLastError();
  return Error::make(what + ": " + winErrorText(code));
}

// The first file named program in the folders of PATH (the current folder
// and the system folders are not searched).
Result<std::wstring> lookPath(const std::string& program) {
  std::wstring name = wide(program);
  DWORD need = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (need > 0) {
    std::wstring path(need, L'\0');
    DWORD got = GetEnvironmentVariableW(L"PATH", path.data(), need);
    path.resize(got);
    std::wstring found(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      DWORD n = SearchPathW(path.c_str(), name.c_str(), nullptr, static_cast<DWORD>(found.size()),
                            found.data(), nullptr);
      if (n == 0) break;
      if (n < found.size()) {
        found.resize(n);
        DWORD attrs = GetFileAttributesW(found.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return found;
        break;
      }
      found.assign(n, L'\0');
    }
  }
  return Error::make("exec: \"" + program + "\": executable file not found in %PATH%");
}

// Reads what is waiting in the pipe without blocking; got tells whether there
// was anything. False once the pipe has reached its end (or failed).
bool drainAvailable(HANDLE h, std::string& buf, bool& got) {
  char chunk[65536];
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return false;
    if (avail == 0) return true;
    DWORD n = 0;
    if (!ReadFile(h, chunk, avail < sizeof chunk ? avail : sizeof chunk, &n, nullptr)) {
      if (GetLastError() != ERROR_MORE_DATA) return false;
    }
    buf.append(chunk, n);
    got = got || n > 0;
  }
}

class WindowsChild : public ChildProcess {
 public:
  WindowsChild(KernelHandle process, KernelHandle job, FileHandle out, FileHandle err)
      : process_(std::move(process)),
        job_(std::move(job)),
        out_(std::move(out)),
        err_(std::move(err)) {}

  ~WindowsChild() override { kill(); }

  Error wait(std::string& out, std::string& err) override {
    // Both pipes are drained until their end. After a kill, draining stops as
    // soon as the process has ended: a pipe end left with some other process
    // must not keep this wait from returning.
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
      bool got = false;
      if (outOpen) outOpen = drainAvailable(out_.get(), out, got);
      if (errOpen) errOpen = drainAvailable(err_.get(), err, got);
      if (!outOpen && !errOpen) break;
      if (got) continue;
      bool ended = WaitForSingleObject(process_.get(), 10) == WAIT_OBJECT_0;
      if (ended && killed_.load()) break;
    }
    WaitForSingleObject(process_.get(), INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return lastError("GetExitCodeProcess");
    if (code == 0) return {};
    return Error::make("exit status " + std::to_string(code));
  }

  void kill() override {
    std::lock_guard lock(mu_);
    killed_.store(true);
    if (job_.valid()) TerminateJobObject(job_.get(), 1);
    TerminateProcess(process_.get(), 1);
  }

 private:
  KernelHandle process_;
  KernelHandle job_;
  FileHandle out_, err_;
  std::mutex mu_;
  std::atomic<bool> killed_{false};
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> startProcess(const std::string& program,
                                                   const std::vector<std::string>& args) {
  auto path = lookPath(program);
  if (!path) return path.error();

  // The pipes are made uninheritable; only the child's ends are marked for
  // inheritance, and they reach only this child, through the list below.
  HANDLE h1 = nullptr, h2 = nullptr, h3 = nullptr, h4 = nullptr;
  if (!CreatePipe(&h1, &h2, nullptr, 0)) return lastError("CreatePipe");
  FileHandle outR(h1), outW(h2);
  if (!CreatePipe(&h3, &h4, nullptr, 0)) return lastError("CreatePipe");
  FileHandle errR(h3), errW(h4);
  FileHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
  if (!nul.valid()) return lastError("open NUL");
  for (HANDLE h : {nul.get(), outW.get(), errW.get()}) {
    if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
      return lastError("SetHandleInformation");
  }

  // Restrict inheritance to exactly these three handles, so that a second
  // child started at the same time never holds this child's pipes open.
  HANDLE inherit[3] = {nul.get(), outW.get(), errW.get()};
  SIZE_T attrSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::string attrBuf(attrSize, '\0');
  auto attrList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  // Without the list the child would get every inheritable handle: no start then.
  if (!InitializeProcThreadAttributeList(attrList, 1, 0, &attrSize))
    return lastError("InitializeProcThreadAttributeList");
  if (!UpdateProcThreadAttribute(attrList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                 sizeof inherit, nullptr, nullptr)) {
    Error e = lastError("UpdateProcThreadAttribute");
    DeleteProcThreadAttributeList(attrList);
    return e;
  }

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = nul.get();
  si.StartupInfo.hStdOutput = outW.get();
  si.StartupInfo.hStdError = errW.get();
  si.lpAttributeList = attrList;

  std::string cmd = quoteWindowsArg(program);
  for (const std::string& a : args) cmd += " " + quoteWindowsArg(a);
  std::wstring cmdW = wide(cmd);

  DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT |
                EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(path->c_str(), cmdW.data(), nullptr, nullptr, TRUE, flags, nullptr,
                           nullptr, &si.StartupInfo, &pi);
  Error startErr = ok ? Error() : lastError("CreateProcessW " + narrow(*path));
  DeleteProcThreadAttributeList(attrList);
  if (!ok) return startErr;
  KernelHandle process(pi.hProcess), thread(pi.hThread);

  // A job that ends the whole tree on a kill, and anything left behind when
  // this object goes away.
  KernelHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job.valid()) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info);
    if (!AssignProcessToJobObject(job.get(), process.get())) job.reset();
  }
  ResumeThread(thread.get());

  // The parent keeps only the read ends.
  outW.reset();
  errW.reset();
  nul.reset();
  return std::unique_ptr<ChildProcess>(std::make_unique<WindowsChild>(
      std::move(process), std::move(job), std::move(outR), std::move(errR)));
}

}  // namespace fv
