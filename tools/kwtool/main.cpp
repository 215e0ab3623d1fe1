// kwtool GROUP SUBCOMMAND ARGUMENTS...: dispatches to the group's file.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "quorinth/version.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/program/recognizerstart.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/testks/oracle/oracle.h"
#include "recognizer/testks/orientfakes.h"
#include "tools/kwtool/export.h"
#include "tools/kwtool/kwtool.h"

namespace {

// Runs one kwtool command: services and fakes are installed first, then the first word is answered
// here (help, version) or looked up in a table of groups. The same table feeds both the dispatch
// and the usage output, so a row serves both. The other functions are helpers the groups share:
// messages that also yield the exit code, path completion, the recognizer's start and stop, and
// SIGINT turned into a stop request.
struct Group {
  const char* name;
  GroupCommand run;
  // Printed with fputs, which adds no newline, so each line of the text must end in its own.
  const char* usage;
};

// One row a group; a new group adds its file and its row.
const Group kGroups[] = {
    {"strategy", StrategyCommand,
     "  kwtool strategy dump FILE...\n"
     "  kwtool strategy check FILE...\n"
     "  kwtool strategy run FILE [--page W,H] [--fake ID=KIND]... [--trace]\n"},
    {"archive", ArchiveCommand,
     "  kwtool archive make OUT.db FILE...\n"
     "  kwtool archive list DB\n"},
    {"run", RunCommand,
     "  kwtool run [--strategy FILE|STEM] [--fake ID=KIND]... [--zones T,L,B,R;...]\n"
     "             [--output DIR/STEM [--format N,... [--res N]]] [--append] [--job-type N]\n"
     "             [--orient F,...] [--stop-after N] [--dpi N] [--dump bb|blocks|structure|chars|words|timers|pools|fonts]... IMAGE...\n"
     "             [--doc OUT.qsd] [--text OUT.txt] [--trace-stages]\n"},
    {"img", ImgCommand,
     "  kwtool img binarize IN OUT [--threshold N|--adaptive|--tiles]\n"
     "  kwtool img reduce IN OUT\n"
     "  kwtool img info FILE\n"
     "  kwtool img formats\n"
     "  kwtool img convert IN OUT [--page N] [--append] [--rotate 90|180|270] [--gray|--bilevel|--invert]\n"
     "  kwtool img print IN OUT.pdf\n"
     "  kwtool img view IN [--marks FILE]\n"},
    {"doc", DocCommand,
     "  kwtool doc dump FILE.qsd\n"
     "  kwtool doc text FILE.qsd OUT.txt\n"
     "  kwtool doc draw FILE.qsd PAGE (OUT.png | --record) [--fake-metrics] [--marks]\n"
     "  kwtool doc fonts FILE.qsd\n"
     "  kwtool doc make DESCRIPTION OUT.qsd\n"
     "  kwtool doc export FILE.qsd DIR/STEM --format N,... [--res N]\n"},
    {"fontdb", FontDBCommand,
     "  kwtool fontdb make FACES.tsv OUT.fdb\n"
     "  kwtool fontdb dump FDB\n"},
    {"matchdb", MatchDBCommand,
     "  kwtool matchdb make OUT.db GLYPHS...\n"
     "  kwtool matchdb eval ARCHIVE LEARN.glyphs TEST.glyphs\n"},
    {"classes", ClassesCommand, "  kwtool classes [N]\n"},
    {"charimage", CharImageCommand, "  kwtool charimage FILE.pbm [T,L,B,R]\n"},
    {"glyphs", GlyphsCommand, "  kwtool glyphs cut SHEET.tif [OUT.glyphs]\n"},
    {"features", FeaturesCommand,
     "  kwtool features FILE.pbm\n"
     "  kwtool features --set FILE.glyphs\n"},
    {"nets", NetsCommand,
     "  kwtool nets train CONF OUTDIR GLYPHS... [-j N]\n"
     "  kwtool nets smoke OUTDIR GLYPHS...\n"
     "  kwtool nets eval CONF|smoke DIR GLYPHS...\n"},
    {"rr", RRCommand,
     "  kwtool rr train OUT.db GLYPHS...\n"
     "  kwtool rr eval DB GLYPHS... [--language CODE]\n"},
    {"auto", AutoCommand, "  kwtool auto SCRIPT|-\n"},
    {"recore", RecoreCommand,
     "  kwtool recore chars GLYPHS...\n"
     "  kwtool recore words LIST [--dpi N]\n"},
};

void PrintUsage(std::FILE* out, const char* group) {
  std::fputs("usage:\n", out);
  // A null group selects every row; a name that matches no row leaves just the heading.
  for (const Group& g : kGroups)
    if (!group || std::strcmp(group, g.name) == 0) std::fputs(g.usage, out);
  if (!group) std::fputs("  kwtool --help | --version\n", out);
}

}  // namespace

// The two strings are joined with nothing between them, so a problem followed by a detail must end
// in its own separator, as "unknown option: " does.
int UsageError(const char* group, const char* problem, const char* what) {
  std::fprintf(stderr, "kwtool: %s%s\n", problem, what);
  PrintUsage(stderr, group);
  return kExitNoStart;
}

// Joins without normalising: "../a.tif" in /home/x gives "/home/x/../a.tif". An empty path stays
// empty.
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

int ReportStatus(Status status, const char* subject) {
  if (status == kStatusOk) return kExitOk;
  const char* text = FindText(status);
  // A text with arguments is filled with the last failure's message arguments.
  kwString filled;
  // The filled string is declared outside this branch because text may point into it until the
  // message is printed. If filling fails, the raw text is shown with its percent signs.
  if (text && std::strchr(text, '%') && FormatMessageText(status, nullptr, nullptr, nullptr, &filled) == kStatusOk)
    text = filled.GetText();
  if (text)
    std::fprintf(stderr, "kwtool: %s: status %d: %s\n", subject, status, text);
  else
    std::fprintf(stderr, "kwtool: %s: status %d\n", subject, status);
  return kExitStatus;
}

namespace {

void OnInterrupt(int) { RequestUserStop(); }

}  // namespace

// Each object saves the action it found, so nested ones must go in reverse order for the first
// handler to come back.
InterruptStops::InterruptStops() {
  struct sigaction interrupt{};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  // Restartable system calls resume after the signal instead of failing with EINTR, so SIGINT does
  // not by itself break off such a read.
  interrupt.sa_flags = SA_RESTART;
  sigaction(SIGINT, &interrupt, &before_);
}

InterruptStops::~InterruptStops() { sigaction(SIGINT, &before_, nullptr); }

void StartRecognizer() {
  ResetRecognizerState();
  StartServerRecognizer();
}

// A caller that returns early must call this itself, as the matchdb commands do on failures after
// the start.
void StopRecognizer() {
  ResetRecognizerState();
  StopServerRecognizer();
}

int KwtoolMain(int argc, char** argv) {
  InstallAppServices();
  AddOracleFakes();
  AddOrientationFakes();
  SetAppInstance(argv[0]);
  if (argc < 2) return UsageError(nullptr, "no subcommand");
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    PrintUsage(stdout, nullptr);
    // Output is buffered, so a failed write may only show at the flush.
    return std::fflush(stdout) == 0 ? kExitOk : kExitNoStart;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs("kwtool (Quorinth) " QUORINTH_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitNoStart;
  }
  for (const Group& g : kGroups)
    if (std::strcmp(argv[1], g.name) == 0) {
      // For "kwtool img info a.tif" argc is 4; the group gets 3 with argv[0] "img", and img passes
      // on 2 with argv[0] "info".
      int code = g.run(argc - 1, argv + 1);
      // A failed flush turns 0 into 2, but a group's own failure code is kept.
      if (std::fflush(stdout) != 0 && code == kExitOk) code = kExitNoStart;
      return code;
    }
  return UsageError(nullptr, "unknown subcommand group: ", argv[1]);
}
