// Helpers of the window tests: screen captures with pixel probes at layout
// coordinates, BMP screenshots, child processes and window lookup.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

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
};
Client clientOf(HWND hwnd);
double screenScale();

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

// A started child process; its standard error goes to a file.
struct Child {
  PROCESS_INFORMATION pi{};
  bool started = false;
  // Exit status after at most timeoutMs; -1 when it is still running (it is then killed).
  int waitExit(int timeoutMs);
  ~Child();
};
// Starts exe with ProgramData (and the folders the program derives from it) set to dataDir.
Child startAgent(const std::string& exe, const std::string& dataDir, const std::string& stderrPath,
                 const std::string& args = "");

// Folders for the tests' files and screenshots inside the build tree.
std::string testDir(const std::string& name);  // fresh and empty
std::string screenshotDir();
void saveShot(const Shot& s, const std::string& name);

// Real mouse and key input.
void clickAt(int x, int y);
void pressKey(WORD vk);

}  // namespace fv::wintest
