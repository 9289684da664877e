#include "app/run.h"

int main(int argc, char** argv) { return fv::runAgent(fv::commandLineArgs(argc, argv)); }
