// The engine process on Windows: CreateProcessW with a hidden window and
// CREATE_NO_WINDOW, two anonymous pipes, the null device as standard error,
// an explicit list of the three handles the child may inherit, and the
// agent's kill-on-close job object, so that no engine outlives the agent.
#include <windows.h>

#include <mutex>

#include "core/fs.h"
#include "core/win_util.h"
#include "sensors/engine_process.h"

namespace fv {

inline constexpr DWORD createNoWindow = 0x08000000;
inline constexpr int jobInfoClassExtendedLimit = 9;
inline constexpr DWORD jobObjectLimitKillOnJobClose = 0x2000;
inline constexpr DWORD processSetQuota = 0x100;
inline constexpr DWORD processTerminate = 0x1;

namespace {

std::once_flag jobOnce;
// Lives as long as the agent. Closing it (at exit, by this owner or by
// Windows) kills every engine still inside.
KernelHandle jobHandle;
bool jobOK = false;

Error lastError(const std::string& what) {
  DWORD code = GetLastError();
  return Error::make(what + ": " + winErrorText(code));
}

}  // namespace

// Creates the process-wide job object that ends every engine with the agent.
void ensureJob() {
  std::call_once(jobOnce, [] {
    KernelHandle h(CreateJobObjectW(nullptr, nullptr));
    if (!h.valid()) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    static_assert(sizeof info == 144, "JOBOBJECT_EXTENDED_LIMIT_INFORMATION is 144 bytes");
    info.BasicLimitInformation.LimitFlags = jobObjectLimitKillOnJobClose;
    if (!SetInformationJobObject(h.get(),
                                 static_cast<JOBOBJECTINFOCLASS>(jobInfoClassExtendedLimit), &info,
                                 sizeof info))
      return;
    jobHandle = std::move(h);
    jobOK = true;
  });
}

void assignToJob(DWORD pid) {
  if (pid == 0) return;
  ensureJob();
  if (!jobOK) return;
  KernelHandle p(OpenProcess(processSetQuota | processTerminate, FALSE, pid));
  if (!p.valid()) return;
  AssignProcessToJobObject(jobHandle.get(), p.get());
}

namespace {

class WindowsEngine : public EngineProcess {
 public:
  WindowsEngine(KernelHandle process, DWORD pid, FileHandle in, FileHandle out)
      : process_(std::move(process)), pid_(pid), in_(std::move(in)), out_(std::move(out)) {}

  ~WindowsEngine() override { kill(); }

  Error write(std::string_view data) override {
    std::lock_guard lock(inMu_);
    if (!in_.valid()) return Error::make("write: input closed");
    while (!data.empty()) {
      DWORD n = 0;
      if (!WriteFile(in_.get(), data.data(), static_cast<DWORD>(data.size()), &n, nullptr))
        return lastError("write");
      data.remove_prefix(n);
    }
    return {};
  }

  void closeInput() override {
    std::lock_guard lock(inMu_);
    in_.reset();
  }

  void wait() override { WaitForSingleObject(process_.get(), INFINITE); }

  void kill() override { TerminateProcess(process_.get(), 1); }

  long pid() const override { return static_cast<long>(pid_); }

 protected:
  long readSome(char* buf, size_t size) override {
    DWORD n = 0;
    if (ReadFile(out_.get(), buf, static_cast<DWORD>(size), &n, nullptr)) return n;
    DWORD e = GetLastError();
    if (e == ERROR_MORE_DATA && n > 0) return n;
    return e == ERROR_BROKEN_PIPE ? 0 : -1;
  }

 private:
  KernelHandle process_;
  DWORD pid_;
  std::mutex inMu_;
  FileHandle in_;
  FileHandle out_;
};

std::string quoted(const std::string& s) {
  if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
  return "\"" + s + "\"";
}

}  // namespace

Result<std::unique_ptr<EngineProcess>> startEngineProcess(const std::vector<std::string>& argv,
                                                          const std::string& dir) {
  if (argv.empty()) return Error::make("no program");
  // Pipes are made uninheritable; only the child's ends are marked for
  // inheritance, and only through the explicit list below.
  HANDLE h1 = nullptr, h2 = nullptr, h3 = nullptr, h4 = nullptr;
  if (!CreatePipe(&h1, &h2, nullptr, 0)) return lastError("CreatePipe");
  FileHandle inR(h1), inW(h2);
  if (!CreatePipe(&h3, &h4, nullptr, 0)) return lastError("CreatePipe");
  FileHandle outR(h3), outW(h4);
  FileHandle nul(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
  if (!nul.valid()) return lastError("open NUL");
  for (HANDLE h : {inR.get(), outW.get(), nul.get()}) {
    if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
      return lastError("SetHandleInformation");
  }

  HANDLE inherit[3] = {inR.get(), outW.get(), nul.get()};
  SIZE_T attrSize = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::string attrBuf(attrSize, '\0');
  auto attrList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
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
  si.StartupInfo.hStdInput = inR.get();
  si.StartupInfo.hStdOutput = outW.get();
  si.StartupInfo.hStdError = nul.get();
  si.lpAttributeList = attrList;

  std::string cmd;
  for (const std::string& a : argv) cmd += (cmd.empty() ? "" : " ") + quoted(a);
  std::wstring cmdW = wide(cmd);
  std::wstring dirW = wide(dir);

  DWORD flags =
      createNoWindow | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(wide(argv[0]).c_str(), cmdW.data(), nullptr, nullptr, TRUE, flags,
                           nullptr, dir.empty() ? nullptr : dirW.c_str(), &si.StartupInfo, &pi);
  Error startErr = ok ? Error() : lastError("CreateProcessW " + argv[0]);
  DeleteProcThreadAttributeList(attrList);
  if (!ok) return startErr;
  KernelHandle process(pi.hProcess), thread(pi.hThread);
  // In the job before it runs a single instruction.
  assignToJob(pi.dwProcessId);
  ResumeThread(thread.get());
  return std::unique_ptr<EngineProcess>(std::make_unique<WindowsEngine>(
      std::move(process), pi.dwProcessId, std::move(inW), std::move(outR)));
}

std::vector<std::string> engineLauncher() { return {}; }

std::string ownExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return "";
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768) return "";
    buf.resize(buf.size() * 2);
  }
}

}  // namespace fv
