// The program's start and shutdown sequences.
#pragma once

#include <string>
#include <vector>

namespace fv {

// Runs the agent with the arguments after the program name; returns the
// process exit status.
int runAgent(const std::vector<std::string>& args);

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> commandLineArgs(int argc, char** argv);

}  // namespace fv
