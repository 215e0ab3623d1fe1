// kwtool: the recognizer's developer tool, a thin layer over the recognizer's
// library calls. main.cpp holds the dispatch table; each subcommand group is
// a file of its own (strategy.cpp, archive.cpp, run.cpp, doc.cpp, classes.cpp, charimage.cpp, glyphs.cpp, features.cpp, img.cpp with
// its subcommands in img*.cpp and their session in imagesession.cpp).
//
// Exit statuses: 0 every call answered -100; 1 another status (on stderr
// with its message text where the message table has one); 2 could not start
// (bad usage and the like); 3 a BlackboardException (its type, KS name,
// serial, page and loop count on stderr). Output is deterministic.
#pragma once
#include <signal.h>

#include <cstdint>
#include <string>

#include "recognizer/framework/status.h"

class kwDoc;

constexpr int kExitOk = 0;
constexpr int kExitStatus = 1;
constexpr int kExitNoStart = 2;
constexpr int kExitException = 3;

// kwtool's command line: the group word and its arguments (argv[0] the
// program); the exit status. main calls it; so do benchmarks, in process.
int KwtoolMain(int argc, char** argv);
// A subcommand group: called with the arguments after the group's word
// (argv[0] is that word).
using GroupCommand = int (*)(int argc, char** argv);
int StrategyCommand(int argc, char** argv);
int ArchiveCommand(int argc, char** argv);
int RunCommand(int argc, char** argv);
int ImgCommand(int argc, char** argv);
int DocCommand(int argc, char** argv);
int FontDBCommand(int argc, char** argv);
int MatchDBCommand(int argc, char** argv);
int ClassesCommand(int argc, char** argv);
int CharImageCommand(int argc, char** argv);
int GlyphsCommand(int argc, char** argv);
int FeaturesCommand(int argc, char** argv);
int NetsCommand(int argc, char** argv);
int RRCommand(int argc, char** argv);
int RecoreCommand(int argc, char** argv);
// One automation call a line against a new server on the session bus.
int AutoCommand(int argc, char** argv);

// Header fields of a raw PBM (P4): width, height and where the bits start.
bool ReadPbmHeader(const std::string& data, int32_t* width, int32_t* height, size_t* start);

// "kwtool: PROBLEM" and the group's usage (or kwtool's) on stderr; 2.
int UsageError(const char* group, const char* problem, const char* what = "");
// 0 for -100; else "kwtool: SUBJECT: status N: TEXT" (the text when the
// message table has one) on stderr and 1.
int ReportStatus(Status status, const char* subject);
// While it lives, SIGINT asks the running work to stop (the user stop, 9026);
// the earlier handler is put back when it goes.
class InterruptStops {
 public:
  InterruptStops();
  ~InterruptStops();
  InterruptStops(const InterruptStops&) = delete;
  InterruptStops& operator=(const InterruptStops&) = delete;

 private:
  struct sigaction before_{};
};
// A relative path against the working folder (as given when that cannot be had).
std::string AbsolutePath(const std::string& path);
// The recognizer's state from its start and its pools made; and all of it
// given back again.
void StartRecognizer();
void StopRecognizer();
// "NAME (ID)" of a knowledge-source id.
std::string KSName(int32_t id);
// After CreateStrategyKS failed: which knowledge source of the loaded
// strategy's run nodes could not be made, and why, on stderr.
void ExplainMissingKS(const char* file);
// Every page of the document in the "ASCII Text" form, as the job's export
// writes it: the file takes its name only when all of it was written.
Status ExportDocumentText(kwDoc& doc, const char* path);
