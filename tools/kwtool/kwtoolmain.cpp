// kwtool's program entry: the command line goes to KwtoolMain.
#include "platform/ocrengine/enginethreads.h"
#include "tools/kwtool/kwtool.h"

int main(int argc, char** argv) {
  LimitEngineThreads(argv);
  return KwtoolMain(argc, argv);
}
