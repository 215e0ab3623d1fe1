// kwtool img SUBCOMMAND ...: dispatches to the subcommand's file.
#include <cstring>

#include "tools/kwtool/img.h"
#include "tools/kwtool/kwtool.h"

namespace {

// Matches the word after "img" exactly against a fixed table and hands the remaining arguments to
// that row's function, whose exit status is returned unchanged.
struct ImgSubcommand {
  const char* name;
  GroupCommand run;
};

// One row a subcommand.
const ImgSubcommand kImgSubcommands[] = {
    {"binarize", ImgBinarizeCommand},
    {"reduce", ImgReduceCommand},
    {"info", ImgInfoCommand},
    {"formats", ImgFormatsCommand},
    {"convert", ImgConvertCommand},
    {"print", ImgPrintCommand},
    {"view", ImgViewCommand},
};

}  // namespace

int ImgCommand(int argc, char** argv) {
  // argv[0] is the group's word here, so a count of 1 means nothing followed it.
  if (argc < 2) return UsageError("img", "img: no subcommand");
  for (const ImgSubcommand& s : kImgSubcommands)
    if (std::strcmp(argv[1], s.name) == 0) return s.run(argc - 1, argv + 1);
  return UsageError("img", "unknown img subcommand: ", argv[1]);
}
