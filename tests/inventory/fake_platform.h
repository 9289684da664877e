// Platform pieces of the stand-in PowerShell program.
#pragma once

#include <string>
#include <vector>

namespace fv::fake {

// The program's arguments as UTF-8, without the program name.
std::vector<std::string> programArgs(int argc, char** argv);
long currentPid();
// Standard output and error write bytes as given (no line-ending translation).
void binaryStdio();

}  // namespace fv::fake
