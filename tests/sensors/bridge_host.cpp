// Stands in for the agent in the job object test: starts the engine given as
// its argument through a bridge and waits for an answer that never comes.
#include <chrono>

#include "sensors/bridge.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string engine = argv[1];
  fv::Bridge::Options o;
  o.path = [engine] { return engine; };
  o.answerTimeout = std::chrono::minutes(2);
  fv::Bridge b(o);
  return b.poll().ok() ? 0 : 1;
}
