// kwtool strategy: strategy files loaded, dumped, checked and run.
//   dump FILE...    the loaded strategy of each file (DumpStrategy)
//   check FILE...   each file loads without a diagnostic and every KS it runs has a class
//   run FILE [--page W,H] [--fake ID=KIND]... [--trace]
//                   procedure 0 on a root BBO of type PAGE (W x H, default
//                   2550 x 3300) with the fake knowledge sources given; --trace
//                   prints each fake's line as it runs. SIGINT requests the
//                   user stop (9026).
// FILE is a path with or without ".kwx".
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/strategy.h"
#include "recognizer/framework/strategydump.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/framework/strategyscanner.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/testks/fakeks.h"
#include "tools/kwtool/kwtool.h"

namespace {

// Dump, check and run share one loading step, which makes a file the current strategy and counts
// the diagnostics raised on the way. Dump and check give every file its own start and stop of the
// recognizer, so a bad file does not keep later ones from being handled. Run needs a fixed order:
// fakes registered, blackboard set up, strategy loaded, knowledge sources created, root page
// added, and only then procedure 0. Option errors are found before the recognizer starts, except a
// bad fake, which can be judged only afterwards.
constexpr const char* kGroup = "strategy";
constexpr int32_t kDefaultWidth = 2550;
constexpr int32_t kDefaultHeight = 3300;

// Kept at file level because the sink is handed nothing but the text. LoadFile zeroes it, so after
// a load it holds that file's count alone.
int32_t diagnostics = 0;

// The strategy diagnostics go to stderr as they come and are counted.
void CountDiagnostic(const char* text) {
  ++diagnostics;
  std::fputs(text, stderr);
}

// The flush after each line keeps the trace in step with stderr and complete up to the point where
// a run breaks off.
void PrintTraceLine(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// Loads the file as the current strategy, the diagnostics counted.
Status LoadFile(const char* path) {
  char folder[4096];
  char stem[256];
  diagnostics = 0;
  SetStrategyDiagnosticSink(CountDiagnostic);
  Status status = SplitStrategyPath(path, folder, sizeof folder, stem, sizeof stem);
  if (status == kStatusOk) {
    // The old strategy is dropped only once the path has been split, so a path that fails there
    // leaves the current strategy in place.
    FreeStrategy();
    status = LoadStrategy(folder, stem);
  }
  SetStrategyDiagnosticSink(nullptr);
  return status;
}

// dump and check: each file on its own; 1 when any of them failed.
int DumpOrCheck(int argc, char** argv, bool dump) {
  if (argc < 2) return UsageError(kGroup, dump ? "strategy dump: no file" : "strategy check: no file");
  // All arguments are looked at before the first file is loaded, so a misplaced option yields no
  // partial output. A lone "-" passes as a file name.
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return UsageError(kGroup, "unknown option: ", argv[i]);
  int code = kExitOk;
  for (int i = 1; i < argc; ++i) {
    const char* file = argv[i];
    StartRecognizer();
    Status status = LoadFile(file);
    // A syntax error is mended by the parser, but a tool that checks says so.
    bool syntax = status == kStatusOk && diagnostics > 0;
    if (dump && status == kStatusOk) {
      // The dump is collected in a string and written with stdio, so it shares one buffer with the
      // heading and the two stay in order.
      std::ostringstream out;
      DumpStrategy(out);
      // The subcommand itself is argv[0], so argc > 2 means at least two files; a single file's
      // dump gets no heading.
      if (argc > 2) std::printf("strategy %s\n", file);
      std::fputs(out.str().c_str(), stdout);
    }
    if (!dump && status == kStatusOk && !syntax) {
      int32_t procedure = 0, ks = 0;
      status = CheckStrategyClasses(&procedure, &ks);
      if (status != kStatusOk)
        std::fprintf(stderr, "kwtool: %s: procedure %d runs %s, which has no class\n", file, procedure,
                     KSName(ks).c_str());
    }
    if (syntax) {
      // This follows the dump, so a mended strategy is still printed before its file is counted as
      // failed.
      std::fprintf(stderr, "kwtool: %s: %d syntax diagnostic%s\n", file, diagnostics, diagnostics == 1 ? "" : "s");
      status = kStatusBadFormat;
    }
    // One failure settles the exit status; a later good file does not reset it.
    if (ReportStatus(status, file) != kExitOk) code = kExitStatus;
    StopRecognizer();
  }
  return code;
}

// Takes exactly W,H: "2550,3300" passes, while "2550", "2550," and "2550,3300x" fail. The outputs
// are written only on success, so a refused value leaves the defaults alone.
bool ReadSize(const char* text, int32_t* width, int32_t* height) {
  char* end = nullptr;
  // strtol signals overflow through errno and never clears it, so an old value would fail a good
  // number.
  errno = 0;
  long w = std::strtol(text, &end, 10);
  if (end == text || *end != ',' || errno != 0) return false;
  const char* h0 = end + 1;
  long h = std::strtol(h0, &end, 10);
  if (end == h0 || *end != '\0' || errno != 0) return false;
  // The upper limit is the largest int16_t, which keeps the casts in Run's page rectangle from
  // wrapping.
  if (w < 1 || w > 32767 || h < 1 || h > 32767) return false;
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

int Run(int argc, char** argv) {
  const char* file = nullptr;
  int32_t width = kDefaultWidth, height = kDefaultHeight;
  bool trace = false;
  std::vector<std::string> fakes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--page") == 0) {
      if (i + 1 >= argc || !ReadSize(argv[i + 1], &width, &height))
        return UsageError(kGroup, "--page needs W,H (1 to 32767 each)");
      ++i;
    } else if (std::strcmp(argv[i], "--fake") == 0) {
      if (i + 1 >= argc) return UsageError(kGroup, "--fake needs ID=KIND");
      fakes.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--trace") == 0) {
      trace = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return UsageError(kGroup, "unknown option: ", argv[i]);
    } else if (file) {
      return UsageError(kGroup, "strategy run takes one file: ", argv[i]);
    } else {
      file = argv[i];
    }
  }
  if (!file) return UsageError(kGroup, "strategy run: no file");

  StartRecognizer();
  for (const std::string& f : fakes)
    if (!RegisterFakeKSArgument(f)) {
      StopRecognizer();
      return UsageError(kGroup, "bad --fake (ID=KIND, ID a KS name or number that has a class): ", f.c_str());
    }
  Status status = TheBlackboard().Setup();
  // The diagnostics count is not consulted here: a file that loads with mended syntax errors runs,
  // though check would fail it.
  if (status == kStatusOk) status = LoadFile(file);
  if (status == kStatusOk) {
    status = CreateStrategyKS();
    // Must come before StopRecognizer, since it reads the loaded procedures and the knowledge
    // source tables.
    if (status != kStatusOk) ExplainMissingKS(file);
  }
  if (status != kStatusOk) {
    int code = ReportStatus(status, file);
    StopRecognizer();
    return code;
  }
  // The bounds are the last row and column, not the size: the default 2550 x 3300 gives 3299 and
  // 2549.
  kwBBO* page = new kwTestBBO(BBO_PAGE, kwRect(0, static_cast<int16_t>(height - 1), 0, static_cast<int16_t>(width - 1)));
  if (!page || !TheBlackboard().AddRoot(page)) {
    // Until AddRoot accepts the page it still belongs to this function.
    delete page;
    int code = ReportStatus(kStatusNoMemory, file);
    StopRecognizer();
    return code;
  }
  if (trace) SetFakeTraceSink(PrintTraceLine);
  StrategyRunGlobals().pageCounter = 1;

  int code;
  try {
    // Lives only inside the try block, so it is gone before the recognizer stops, whether the run
    // returns or throws.
    InterruptStops interrupts;
    kwProcedure* procedure = GetProcedure(0);
    status = procedure ? procedure->Run(page) : kStatusMissing;
    // Pushes out the trace first, so the status message on stderr comes after it.
    std::fflush(stdout);
    code = ReportStatus(status, file);
  } catch (const BlackboardException& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "kwtool: %s: %s\n", file, e.what());
    code = kExitException;
  }
  StopRecognizer();
  return code;
}

}  // namespace

std::string KSName(int32_t id) {
  const char* name = FindNameById(kKSNames, id);
  return std::string(name ? name : "?") + " (" + std::to_string(id) + ")";
}

// Walks the procedures in number order and reports only the first node with action 1 whose target
// has no cached knowledge source. The range test guards the cache lookup, and the makers table is
// read only for an id that has a class.
void ExplainMissingKS(const char* file) {
  for (int32_t p = 0; p < kProcedureCount; ++p) {
    kwProcedure* proc = GetProcedure(p);
    if (!proc) continue;
    for (kwStrategyNode* n = proc->First(); n; n = n->next) {
      if (n->action != 1) continue;
      if (n->target >= 0 && n->target < kKSIds && KSGlobals().cache[n->target]) continue;
      const char* why = !KSIdHasClass(n->target)             ? "it has no class"
                        : KSGlobals().makers[n->target] == nullptr ? "no knowledge source of it here (give it a --fake)"
                                                                   : "its construction failed (kwlog.txt says why)";
      std::fprintf(stderr, "kwtool: %s: %s cannot be made: %s\n", file, KSName(n->target).c_str(), why);
      return;
    }
  }
}

int StrategyCommand(int argc, char** argv) {
  if (argc < 2) return UsageError(kGroup, "strategy: no subcommand");
  // Shifting by one makes the subcommand argv[0], so the handlers read their arguments from index
  // 1.
  if (std::strcmp(argv[1], "dump") == 0) return DumpOrCheck(argc - 1, argv + 1, true);
  if (std::strcmp(argv[1], "check") == 0) return DumpOrCheck(argc - 1, argv + 1, false);
  if (std::strcmp(argv[1], "run") == 0) return Run(argc - 1, argv + 1);
  return UsageError(kGroup, "unknown strategy subcommand: ", argv[1]);
}
