// Stands in for powershell.exe in tests. FV_FAKE_PS picks the behaviour:
//   json-fail    prints a JSON document, then exits with status 3
//   stderr-fail  prints only to standard error and exits with status 1
//   nothing      prints nothing
//   blank        prints only blank lines
//   padded       prints text with blank lines around it
//   sleep        writes its process id to FV_FAKE_PS_PIDFILE, then sleeps 120 s
//   echo         prints its arguments as a JSON list
//   flood        writes 4 MiB to each stream, interleaved
//   inventory    prints the file FV_FAKE_PS_SLOW for the slow script and
//                FV_FAKE_PS_FAST for the fast one
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "fake_platform.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void put(FILE* f, const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

int printFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    put(stderr, "fake powershell: cannot open " + path + "\n");
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  put(stdout, ss.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fv::fake::binaryStdio();
  std::vector<std::string> args = fv::fake::programArgs(argc, argv);
  std::string mode = env("FV_FAKE_PS");
  if (mode == "json-fail") {
    put(stdout, "{\"ok\":true}\r\n");
    return 3;
  }
  if (mode == "stderr-fail") {
    put(stderr, "  Get-CimInstance : access denied\r\n\r\n");
    return 1;
  }
  if (mode == "nothing") return 0;
  if (mode == "blank") {
    put(stdout, "\r\n\n  \t\n\r\n");
    return 0;
  }
  if (mode == "padded") {
    put(stdout, "\n\r\n  first line\nsecond line \t\r\n\n");
    return 0;
  }
  if (mode == "sleep") {
    std::ofstream(env("FV_FAKE_PS_PIDFILE")) << fv::fake::currentPid() << "\n";
    std::this_thread::sleep_for(std::chrono::seconds(120));
    put(stdout, "{\"late\":true}");
    return 0;
  }
  if (mode == "echo") {
    put(stdout, nlohmann::json(args).dump());
    return 0;
  }
  if (mode == "flood") {
    std::string block(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) {
      put(stderr, block);
      put(stdout, block);
    }
    return 0;
  }
  if (mode == "inventory") {
    bool slow = !args.empty() && args.back().find("Win32_BaseBoard") != std::string::npos;
    return printFile(env(slow ? "FV_FAKE_PS_SLOW" : "FV_FAKE_PS_FAST"));
  }
  put(stderr, "fake powershell: unknown mode '" + mode + "'\n");
  return 2;
}
