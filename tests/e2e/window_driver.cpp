// Drives the agent's main window from outside, for the whole-update script:
//   window_driver wait TEXT MS   polls the window's controls until one reads
//                                exactly TEXT (exit 0) or MS pass (exit 1);
//                                prints every control text it sees, once
//   window_driver click TEXT     presses the enabled button reading TEXT
//                                (exit 1 when there is none)
// Output is UTF-8, one text a line.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

std::wstring textOf(HWND h) {
  wchar_t buf[1024];
  int n = GetWindowTextW(h, buf, 1024);
  return std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::vector<HWND> controls() {
  std::vector<HWND> out;
  HWND top = FindWindowW(L"FenwaiteBridgeWindow", nullptr);
  if (!top) return out;
  EnumChildWindows(
      top,
      [](HWND h, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

int wait(const std::wstring& want, DWORD ms) {
  std::set<std::wstring> seen;
  const DWORD start = GetTickCount();
  for (;;) {
    bool found = false;
    for (HWND h : controls()) {
      std::wstring t = textOf(h);
      if (t == want) found = true;
      if (!t.empty() && seen.insert(t).second) std::printf("%s\n", utf8(t).c_str());
    }
    std::fflush(stdout);
    if (found) return 0;
    if (GetTickCount() - start > ms) return 1;
    Sleep(40);
  }
}

int click(const std::wstring& want) {
  for (HWND h : controls()) {
    if (textOf(h) != want || !IsWindowEnabled(h)) continue;
    HWND parent = GetParent(h);
    PostMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED),
                 reinterpret_cast<LPARAM>(h));
    return 0;
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring cmd = argc > 1 ? argv[1] : L"";
  if (cmd == L"wait" && argc == 4) return wait(argv[2], static_cast<DWORD>(_wtoi(argv[3])));
  if (cmd == L"click" && argc == 3) return click(argv[2]);
  std::fprintf(stderr, "usage: window_driver wait TEXT MS | click TEXT\n");
  return 2;
}
