// scrivserve: the recognition server (see ServerMain).
#include "recognizer/app/program/startup.h"

int main(int argc, char** argv) { return ServerMain(argc, argv); }
