// scrivserve: the recognition server (see ServerMain).
#include "platform/ocrengine/enginethreads.h"
#include "recognizer/app/program/startup.h"

int main(int argc, char** argv) {
  LimitEngineThreads(argv);
  return ServerMain(argc, argv);
}
