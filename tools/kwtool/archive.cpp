// kwtool archive: the recognizers' data archive (scrivserve.db's form).
//   make OUT.db FILE...   an archive of the files, each a member under its file name
//   list DB               each member: name, size and offset
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "recognizer/framework/dataarchivefile.h"
#include "tools/kwtool/kwtool.h"

namespace {

// Packs files into a data archive or prints an archive's member table. ArchiveCommand refuses
// options, then passes the arguments shifted by one, so a handler finds the archive at argv[1].
// Both handlers do their work between StartRecognizer and StopRecognizer and return the code
// ReportStatus gives.
constexpr const char* kArchiveGroup = "archive";

int MakeArchiveDb(int argc, char** argv) {
  if (argc < 3) return UsageError(kArchiveGroup, "archive make needs OUT.db and at least one file");
  StartRecognizer();
  int32_t failed = -1;
  Status status = WriteDataArchive(argv[1], argv + 2, argc - 2, &failed);
  // An index of -1 means no single file is to blame. The files begin at argv[2], so a failed index
  // of 1 names argv[3], the second file.
  std::string subject = std::string(argv[1]) + (failed >= 0 ? std::string(": ") + argv[2 + failed] : "");
  int code = ReportStatus(status, subject.c_str());
  StopRecognizer();
  return code;
}

bool PrintMember(const kwArchiveMember& m, void*) {
  std::printf("%-14s %10" PRId32 " %10" PRId32 "\n", m.name, m.size, m.offset);
  return true;
}

int List(int argc, char** argv) {
  if (argc != 2) return UsageError(kArchiveGroup, "archive list takes one archive");
  StartRecognizer();
  int code = ReportStatus(ReadArchiveTable(argv[1], PrintMember, nullptr), argv[1]);
  StopRecognizer();
  return code;
}

}  // namespace

int ArchiveCommand(int argc, char** argv) {
  if (argc < 2) return UsageError(kArchiveGroup, "archive: no subcommand");
  // A lone "-" passes as a file name.
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return UsageError(kArchiveGroup, "unknown option: ", argv[i]);
  if (std::strcmp(argv[1], "make") == 0) return MakeArchiveDb(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "list") == 0) return List(argc - 1, argv + 1);
  return UsageError(kArchiveGroup, "unknown archive subcommand: ", argv[1]);
}
