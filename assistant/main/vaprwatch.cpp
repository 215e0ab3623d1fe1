// vaprwatch: hands print files from the spool folders to quorvapr.
#include "assistant/assistant.h"

int main(int argc, char** argv) { return AssistantMain(argc, argv); }
