// Helpers of the window tests: screen captures with pixel probes at layout
// coordinates, BMP screenshots, child processes and window lookup.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"
#include "ui/colors.h"
#include "ui/layout.h"

namespace fv::wintest {

// The whole screen at one moment, as 0x00RRGGBB values.
class Shot {
 public:
  static Shot capture();
  Color at(int x, int y) const;
  bool saveBMP(const std::string& path) const;
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  int w_ = 0, h_ = 0;
  std::vector<uint32_t> px_;
};

// Where a window's client area starts on the screen, and its scale.
struct Client {
  HWND hwnd = nullptr;
  POINT origin{};
  double scale = 1.0;
  // Screen position of an unscaled client coordinate.
  int x(int v) const { return origin.x + scalePx(scale, v); }
  int y(int v) const { return origin.y + scalePx(scale, v); }
  // Screen column of the last device pixel before the unscaled coordinate v
  // (the right edge of a shape that ends at v).
  int xBefore(int v) const { return origin.x + scalePx(scale, v) - 1; }
};
Client clientOf(HWND hwnd);
double screenScale();

// Probe places taken from the layout tables (unscaled client coordinates).
inline constexpr int contentLeft = cardX + cardPadX;  // cards' text, pills and bars
inline constexpr int contentRight = cardX + cardW - cardPadX;
// The middle row of the pill beside a card title, and of a card's bar.
inline constexpr int pillMidY(int rowY) { return rowY + rowPillDY + pillH / 2; }
inline constexpr int barMidY(int cardY, int cardH) {
  return cardY + cardH - barBottom - barH / 2 - 1;
}
// The rectangle of a control of a layout table, by the field it fills.
Rect specRect(const std::vector<CtlSpec>& specs, const std::string& name);

// Colour at an unscaled client coordinate.
Color probe(const Shot& s, const Client& c, int x, int y);
// Whether a colour appears on the row y between x0 and x1 (unscaled client coordinates).
bool rowHas(const Shot& s, const Client& c, int y, int x0, int x1, Color want);
std::string hex(Color c);

// The first top-level window of the class that belongs to the process, or 0
// after the time limit.
HWND waitForWindow(const wchar_t* cls, DWORD pid, int timeoutMs);
// The child control of hwnd whose text is exactly text (0 when none).
HWND childWithText(HWND hwnd, const std::string& text);
std::string windowText(HWND h);

using testsupport::ChildProcess;
// Exit status after at most timeoutMs; -1 when it is still running (it is then
// killed), -2 when it never started.
int waitExit(ChildProcess& c, int timeoutMs);
// Starts exe with ProgramData (and the folders the program derives from it)
// set to dataDir and its standard error in a file.
ChildProcess startAgent(const std::string& exe, const std::string& dataDir,
                        const std::string& stderrPath);

// Folders for the tests' files and screenshots inside the build tree.
std::string testDir(const std::string& name);  // fresh and empty
std::string screenshotDir();
void saveShot(const Shot& s, const std::string& name);

// Sets the system's dots per inch (wine reads LogPixels when a process
// starts) for the programs started while the guard lives; the previous
// values come back when it goes.
class SystemDpi {
 public:
  explicit SystemDpi(DWORD dpi);
  ~SystemDpi();
  SystemDpi(const SystemDpi&) = delete;
  SystemDpi& operator=(const SystemDpi&) = delete;
  bool ok() const { return ok_; }

 private:
  struct Value {
    HKEY root;
    const wchar_t* key;
    bool existed = false;
    DWORD old = 0;
  };
  Value values_[2] = {{HKEY_CURRENT_USER, L"Control Panel\\Desktop"},
                      {HKEY_CURRENT_CONFIG, L"Software\\Fonts"}};
  bool ok_ = true;
};

// Real mouse and key input.
void clickAt(int x, int y);
void pressKey(WORD vk);

}  // namespace fv::wintest
