// kwtool's program entry: the command line goes to KwtoolMain.
#include "tools/kwtool/kwtool.h"

int main(int argc, char** argv) { return KwtoolMain(argc, argv); }
