#include "screen_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/win_util.h"

namespace fv::wintest {

Shot Shot::capture() {
  Shot s;
  HDC screen = GetDC(nullptr);
  s.w_ = GetSystemMetrics(SM_CXSCREEN);
  s.h_ = GetSystemMetrics(SM_CYSCREEN);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = s.w_;
  bi.bmiHeader.biHeight = -s.h_;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, s.w_, s.h_, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  s.px_.assign(p, p + static_cast<size_t>(s.w_) * s.h_);
  for (auto& v : s.px_) v &= 0xFFFFFF;  // BGRA in memory reads as 0x00RRGGBB
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return s;
}

Color Shot::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0xFFFFFFFF;
  return px_[static_cast<size_t>(y) * w_ + x];
}

bool Shot::saveBMP(const std::string& path) const {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  BITMAPFILEHEADER fh{};
  BITMAPINFOHEADER ih{};
  ih.biSize = sizeof ih;
  ih.biWidth = w_;
  ih.biHeight = -h_;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  ih.biCompression = BI_RGB;
  const DWORD data = static_cast<DWORD>(px_.size() * 4);
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + data;
  f.write(reinterpret_cast<const char*>(&fh), sizeof fh);
  f.write(reinterpret_cast<const char*>(&ih), sizeof ih);
  f.write(reinterpret_cast<const char*>(px_.data()), data);
  return static_cast<bool>(f);
}

double screenScale() {
  HDC dc = GetDC(nullptr);
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return dpi ? dpi / 96.0 : 1.0;
}

Client clientOf(HWND hwnd) {
  Client c;
  c.hwnd = hwnd;
  ClientToScreen(hwnd, &c.origin);
  c.scale = screenScale();
  return c;
}

Color probe(const Shot& s, const Client& c, int x, int y) { return s.at(c.x(x), c.y(y)); }

bool rowHas(const Shot& s, const Client& c, int y, int x0, int x1, Color want) {
  for (int x = c.x(x0); x <= c.x(x1); ++x)
    if (s.at(x, c.y(y)) == want) return true;
  return false;
}

std::string hex(Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%06X", c);
  return buf;
}

HWND waitForWindow(const wchar_t* cls, DWORD pid, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 100) {
    HWND h = nullptr;
    while ((h = FindWindowExW(nullptr, h, cls, nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(h, &owner);
      if ((pid == 0 || owner == pid) && IsWindowVisible(h)) return h;
    }
    Sleep(100);
  }
  return nullptr;
}

std::string windowText(HWND h) {
  wchar_t buf[512] = {};
  GetWindowTextW(h, buf, 512);
  return narrow(buf);
}

HWND childWithText(HWND hwnd, const std::string& text) {
  struct Search {
    std::string text;
    HWND found = nullptr;
  } s{text};
  EnumChildWindows(
      hwnd,
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        if (windowText(h) == s->text) {
          s->found = h;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

Rect specRect(const std::vector<CtlSpec>& specs, const std::string& name) {
  for (const CtlSpec& s : specs)
    if (name == s.name) return {s.x, s.y, s.x + s.w, s.y + s.h};
  ADD_FAILURE() << "no control " << name << " in the layout table";
  return {};
}

int waitExit(ChildProcess& c, int timeoutMs) {
  if (!c.started()) return -2;
  if (auto status = c.wait(std::chrono::milliseconds(timeoutMs))) return *status;
  c.kill();
  (void)c.wait(std::chrono::seconds(5));
  return -1;
}

ChildProcess startAgent(const std::string& exe, const std::string& dataDir,
                        const std::string& stderrPath) {
  std::error_code ec;
  std::filesystem::remove(stderrPath, ec);
  testsupport::ChildOptions options;
  options.outputPath = stderrPath;
  // ProgramData and the per-user folders point at the test's folder.
  for (const char* name : {"ProgramData", "APPDATA", "LOCALAPPDATA"})
    options.env.emplace_back(name, dataDir);
  return ChildProcess::start(exe, options);
}

SystemDpi::SystemDpi(DWORD dpi) {
  for (Value& v : values_) {
    DWORD size = sizeof v.old;
    v.existed = RegGetValueW(v.root, v.key, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &v.old,
                             &size) == ERROR_SUCCESS;
    ok_ = ok_ && RegSetKeyValueW(v.root, v.key, L"LogPixels", REG_DWORD, &dpi, sizeof dpi) ==
                     ERROR_SUCCESS;
  }
}

SystemDpi::~SystemDpi() {
  for (Value& v : values_) {
    if (v.existed) {
      RegSetKeyValueW(v.root, v.key, L"LogPixels", REG_DWORD, &v.old, sizeof v.old);
    } else {
      RegDeleteKeyValueW(v.root, v.key, L"LogPixels");
    }
  }
}

std::string testDir(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path p = fs::path(FV_TEST_BIN_DIR) / "window-tests" / name;
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p, ec);
  return p.string();
}

std::string screenshotDir() {
  namespace fs = std::filesystem;
  fs::path p = fs::path(FV_TEST_BIN_DIR) / "screenshots";
  std::error_code ec;
  fs::create_directories(p, ec);
  return p.string();
}

void saveShot(const Shot& s, const std::string& name) {
  s.saveBMP(screenshotDir() + "\\" + name + ".bmp");
}

void clickAt(int x, int y) {
  SetCursorPos(x, y);
  Sleep(50);
  INPUT in[2] = {};
  in[0].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1].type = INPUT_MOUSE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &in[0], sizeof(INPUT));
  Sleep(50);
  SendInput(1, &in[1], sizeof(INPUT));
  Sleep(50);
}

void pressKey(WORD vk) {
  INPUT in[2] = {};
  in[0].type = INPUT_KEYBOARD;
  in[0].ki.wVk = vk;
  in[1].type = INPUT_KEYBOARD;
  in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, in, sizeof(INPUT));
}

}  // namespace fv::wintest
