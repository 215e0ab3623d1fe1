// quorvapr's batch mode as a user runs it: PDFs, exit statuses, stderr, the job log and messages.log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "converter/proctest.h"
#include "quorinth/version.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {

std::string Corpus(const std::string& name) { return CorpusDir() + "/" + name; }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Folders named quorvapr-* left below TMPDIR.
int LeftTempFolders(const QuorvaprHome& home) {
  std::string out;
  RunTool("ls '" + home.tmp + "' | grep -c '^quorvapr-'", &out);
  return std::atoi(out.c_str());
}

TEST(QuorvaprBatch, ColorBoxesGiveACleanOnePagePDFSilently) {
  TempFolder t;
  QuorvaprHome home(t.path);
  QuorvaprRun r = home.Run({"-o", "o.pdf", Corpus("groffdoc-color_boxes.ps")}, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::string info;
  EXPECT_EQ(RunTool("qpdf --check '" + t.At("o.pdf") + "' >/dev/null 2>&1", nullptr), 0);
  ASSERT_EQ(RunTool("pdfinfo '" + t.At("o.pdf") + "'", &info), 0);
  EXPECT_TRUE(Has(info, "Producer:        Quorinth Vapriller 3.0 for Linux " QUORINTH_VERSION "\n")) << info;
  EXPECT_EQ(PdfPages(t.At("o.pdf")), 1);
  EXPECT_EQ(LeftTempFolders(home), 0);
}

// The README's first command: the shipped letter becomes a one-page PDF with its text.
TEST(QuorvaprBatch, TheSampleLetterConverts) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  QuorvaprRun r = home.Run({"-o", t.At("letter.pdf"), "samples/letter.ps"}, SourceDir());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PdfPages(t.At("letter.pdf")), 1);
  std::string text;
  RunTool("pdftotext '" + t.At("letter.pdf") + "' -", &text);
  EXPECT_TRUE(Has(text, "Quorinth Sample Letter")) << text;
  EXPECT_TRUE(Has(text, "turns into a PDF")) << text;
}

// Every corpus file, named relative to the current folder: each PDF lands beside its input.
TEST(QuorvaprBatch, EveryCorpusFileConvertsWithItsPageCount) {
  const struct {
    const char* name;
    int pages;
  } files[] = {
      {"cairo-libtasn1.ps", 4},       {"enscript-gpl.ps", 10}, {"gnuplot-sin.eps", 1},    {"groff-man-ls.ps", 4},
      {"groffdoc-color_boxes.ps", 1}, {"im-mono-fax.eps", 1},  {"im-plasma-eps2.eps", 1}, {"pdftops-libtasn1.ps", 6},
  };
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.MakeFolder("in");
  std::vector<std::string> args;
  for (const auto& f : files) {
    t.Write(std::string("in/") + f.name, ReadHostFile(Corpus(f.name)));
    args.push_back(std::string("in/") + f.name);
  }
  QuorvaprRun r = home.Run(args, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& f : files) {
    std::string base = std::string(f.name).substr(0, std::strlen(f.name) - (Has(f.name, ".eps") ? 4 : 3));
    std::string pdf = t.At("in/" + base + ".pdf");
    EXPECT_EQ(PdfPages(pdf), f.pages) << f.name;
    EXPECT_EQ(RunTool("qpdf --check '" + pdf + "' >/dev/null 2>&1", nullptr), 0) << f.name;
  }
}

TEST(QuorvaprBatch, FailuresGiveTheirStatusAndTexts) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("foo.ps", "foo\n");
  t.Write("empty.ps", "");
  t.Write("x.pdf", "%PDF-1.4 not converted\n");
  ASSERT_EQ(::mkfifo(t.At("pipe.ps").c_str(), 0600), 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::vector<std::string> texts;  // on stderr
    const char* noPdf;
  } cases[] = {
      {"PostScript error",
       {"foo.ps"},
       {},
       1,
       {"%%[ Error: undefined; OffendingCommand: foo ]%%", "%%[ Warning: PostScript error. No PDF file produced. ] %%"},
       "foo.pdf"},
      {"empty job", {"empty.ps"}, {}, 3, {"Empty job. No PDF file produced."}, "empty.pdf"},
      {"PDF input", {"x.pdf"}, {}, 3, {"Can not vaprill .PDF files", "Leaving x.pdf in"}, nullptr},
      {"missing file", {"nothere.ps"}, {}, 3, {"Can not find this file."}, "nothere.pdf"},
      {"a pipe is never waited on", {"pipe.ps"}, {}, 3, {"Could not open file"}, "pipe.pdf"},
      {"no VM image",
       {"foo.ps"},
       {"QUORINTH_DATA=" + t.path + "/nodata"},
       2,
       {"quorvapr: cannot find ps.vm; looked in: " + t.path + "/nodata\n"},
       "foo.pdf"},
      {"-o names one file for two inputs", {"-o", "one.pdf", "foo.ps", "empty.ps"}, {}, 2, {"-o"}, "one.pdf"},
  };
  for (const auto& c : cases) {
    QuorvaprRun r = home.Run(c.args, t.path, c.env);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    for (const auto& text : c.texts) EXPECT_TRUE(Has(r.err, text)) << c.what << ": " << text << "\n" << r.err;
    if (c.noPdf) {
      EXPECT_FALSE(t.Exists(c.noPdf)) << c.what;
    }
  }
  // The job log beside the PDF that was not made.
  std::string log = t.Read("foo.log");
  EXPECT_TRUE(Has(log, "%%[ Error: undefined; OffendingCommand: foo ]%%")) << log;
  EXPECT_TRUE(Has(log, "%%[ Warning: PostScript error. No PDF file produced. ] %%")) << log;
  EXPECT_EQ(t.Read("x.pdf"), "%PDF-1.4 not converted\n");
  EXPECT_EQ(LeftTempFolders(home), 0);
}

// A batch run changes no setting: a fresh configuration folder stays empty, and
// an existing settings file keeps its bytes and its time (the program's path
// included: only a resident copy records it).
TEST(QuorvaprBatch, ARunThatChangesNoSettingWritesNoSettingsFile) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("a.ps", "showpage\n");
  ASSERT_EQ(home.Run({"a.ps"}, t.path).status, 0);
  EXPECT_EQ(PdfPages(t.At("a.pdf")), 1);
  std::string listing;
  RunTool("find '" + home.config + "' -mindepth 1", &listing);
  EXPECT_EQ(listing, "");
  // Earlier versions' padded lists and the values a run reads at start and end.
  const std::string conf = home.config + "/quorinth/quorvapr.conf";
  const std::string text = "# kept as it is\n[FontFolderOptions]\nFontFoldersListLength=2\nFontFoldersList=" +
                           BuildDir() + "/fonts" + std::string(4096 - BuildDir().size() - 6, '|') +
                           std::string(4095, '|') +
                           "\n\n[Preferences]\nTruncateLog=1\n\n[Vapriller]\nExe=/opt/elsewhere/quorvapr\n";
  ::mkdir((home.config + "/quorinth").c_str(), 0700);
  t.Write("home/config/quorinth/quorvapr.conf", text);
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, conf.c_str(), old, 0), 0);
  ASSERT_EQ(home.Run({"a.ps"}, t.path).status, 0);
  struct stat st;
  ASSERT_EQ(::stat(conf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(ReadHostFile(conf), text);
}

// A resident copy records the program's path once; a recorded path stays.
TEST(QuorvaprBatch, AResidentCopyRecordsTheProgramPathOnce) {
  // The settings once the copy listens on its socket, then it is stopped.
  auto settingsOfAResidentCopy = [](QuorvaprHome& home, const std::string& cwd) {
    pid_t pid = home.Start({"--watch", "-q"}, cwd);
    struct stat st;
    for (int waited = 0; waited < 20000 && ::stat(home.Socket().c_str(), &st) != 0; waited += 20) ::usleep(20000);
    QuorvaprRun r = home.Stop(&pid, SIGTERM);
    EXPECT_EQ(r.status, 143) << r.err;
    return ReadHostFile(home.config + "/quorinth/quorvapr.conf");
  };
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  std::string conf = settingsOfAResidentCopy(home, t.path);
  EXPECT_TRUE(Has(conf, "[Vapriller]\nExe=" + QuorvaprPath() + "\n")) << conf;
  TempFolder t2;
  QuorvaprHome other(t2.path + "/home");
  ::mkdir((other.config + "/quorinth").c_str(), 0700);
  t2.Write("home/config/quorinth/quorvapr.conf", "[Vapriller]\nExe=/opt/elsewhere/quorvapr\n");
  EXPECT_EQ(settingsOfAResidentCopy(other, t2.path), "[Vapriller]\nExe=/opt/elsewhere/quorvapr\n");
}

TEST(QuorvaprBatch, WithoutADisplayTheWindowIsRefused) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  const std::vector<std::string> noDisplay = {"DISPLAY=", "WAYLAND_DISPLAY="};
  QuorvaprRun window = home.Run({"--window"}, t.path, noDisplay);
  EXPECT_EQ(window.status, 2);
  EXPECT_EQ(window.err, "quorvapr: no display\n");
  // A bare start without a display keeps to its usage text.
  QuorvaprRun bare = home.Run({}, t.path, noDisplay);
  EXPECT_EQ(bare.status, 2);
  EXPECT_TRUE(Has(bare.err, "usage: quorvapr")) << bare.err;
  EXPECT_TRUE(Has(bare.err, "--window")) << bare.err;
  EXPECT_EQ(home.Run({"--window", "--watch"}, t.path, noDisplay).status, 2);
}

// -v shows the message list as it grows; a run without it is silent.
TEST(QuorvaprBatch, VerboseShowsTheMessageList) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("a.ps", "(hello from the job) print flush showpage\n");
  QuorvaprRun r = home.Run({"-v", "a.ps"}, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "Vaprilling: a.ps\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "hello from the job")) << r.err;
  EXPECT_TRUE(Has(r.err, "**** End of Job ****")) << r.err;
  QuorvaprRun quiet = home.Run({"a.ps"}, t.path);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
}

// A job reads beside its own input and nowhere else; it writes only in the private folder.
TEST(QuorvaprBatch, AJobReachesOnlyItsOwnFolders) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("job/data.txt", "beside\n");
  t.Write("other/secret.txt", "secret\n");
  t.Write("job/reads.ps", "(" + t.At("job/data.txt") + ") (r) file 100 string readline pop print flush showpage\n");
  t.Write("job/peeks.ps", "(" + t.At("other/secret.txt") + ") (r) file pop showpage\n");
  t.Write("job/writes.ps", "(" + t.At("job/new.txt") + ") (w) file closefile showpage\n");
  QuorvaprRun ok = home.Run({"-v", "job/reads.ps"}, t.path);
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(Has(ok.err, "beside")) << ok.err;
  QuorvaprRun peek = home.Run({"job/peeks.ps"}, t.path);
  EXPECT_EQ(peek.status, 1);
  EXPECT_TRUE(Has(peek.err, "invalidfileaccess")) << peek.err;
  QuorvaprRun write = home.Run({"job/writes.ps"}, t.path);
  EXPECT_EQ(write.status, 1);
  EXPECT_TRUE(Has(write.err, "invalidfileaccess")) << write.err;
  EXPECT_FALSE(t.Exists("job/new.txt"));
}

// --options text reaches every job before its own text.
TEST(QuorvaprBatch, OptionsTextRunsBeforeEachJob) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("opts.ps", "<< /PageSize [200 300] >> setpagedevice\n");
  t.Write("a.ps", "showpage\n");
  QuorvaprRun r = home.Run({"--options", "opts.ps", "a.ps"}, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string info;
  RunTool("pdfinfo '" + t.At("a.pdf") + "'", &info);
  EXPECT_TRUE(Has(info, "Page size:       200 x 300 pts")) << info;
  EXPECT_EQ(home.Run({"--options", "missing.ps", "a.ps"}, t.path).status, 2);
}

TEST(QuorvaprBatch, AnOutputFolderTakesEveryPDF) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.MakeFolder("out");
  t.Write("a.ps", "showpage\n");
  t.Write("b.ps", "showpage showpage\n");
  QuorvaprRun r = home.Run({"-o", "out/", "a.ps", "b.ps"}, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PdfPages(t.At("out/a.pdf")), 1);
  EXPECT_EQ(PdfPages(t.At("out/b.pdf")), 2);
  EXPECT_FALSE(t.Exists("a.pdf"));
}

// The first failure decides the status; the files after it still convert.
TEST(QuorvaprBatch, TheFirstFailureGivesTheStatus) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("empty.ps", "");
  t.Write("foo.ps", "foo\n");
  t.Write("good.ps", "showpage\n");
  QuorvaprRun r = home.Run({"empty.ps", "foo.ps", "good.ps"}, t.path);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(PdfPages(t.At("good.pdf")), 1);
}

TEST(QuorvaprBatch, SigintCancelsAnEndlessJobWithin2Seconds) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("loop.ps", "%!\n{ 1 pop } loop\n");
  pid_t pid = home.Start({"loop.ps"}, t.path);
  // Once the job runs, however long the start takes on a loaded machine.
  EXPECT_TRUE(home.WaitForLog(pid, "Start Time: "));
  auto sent = std::chrono::steady_clock::now();
  ::kill(pid, SIGINT);
  QuorvaprRun r = home.Wait(pid, 10000);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_LT(seconds, 2.0);
  EXPECT_TRUE(Has(r.err, "User requested job termination...")) << r.err;
  EXPECT_TRUE(Has(r.err, "Job cancelled. No PDF file produced.")) << r.err;
  EXPECT_FALSE(t.Exists("loop.pdf"));
  EXPECT_EQ(LeftTempFolders(home), 0);
}

// Jobs that never end by themselves: recursion that calls no operator and
// an empty loop. SIGINT or SIGTERM once the job has started ends the run
// within a second, at whatever point it is.
TEST(QuorvaprBatch, ASignalEndsAnEndlessJobWithinASecond) {
  for (int sig : {SIGINT, SIGTERM}) {
    for (const char* name : {"endless recursion", "loop-endless-jobtimeout.ps"}) {
      SCOPED_TRACE(std::string(name) + (sig == SIGINT ? " SIGINT" : " SIGTERM"));
      TempFolder t;
      QuorvaprHome home(t.path + "/home");
      if (std::string(name).find(".ps") != std::string::npos)
        t.Write("job.ps", ReadHostFile(SourceDir() + "/interp/testdata/" + name));
      else
        t.Write("job.ps", "/f { 1 pop f } def f\n");
      pid_t pid = home.Start({"job.ps"}, t.path);
      EXPECT_TRUE(home.WaitForLog(pid, "Start Time: "));
      auto sent = std::chrono::steady_clock::now();
      ::kill(pid, sig);
      QuorvaprRun r = home.Wait(pid, 10000);
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 1.0);
      EXPECT_EQ(r.status, 128 + sig) << r.err;
      EXPECT_FALSE(t.Exists("job.pdf"));
      EXPECT_EQ(LeftTempFolders(home), 0);
    }
  }
}

// A job past the time limit it set (JobTimeout 2) ends with a timeout
// error: status 1, the error on stderr and in the job's log, no PDF.
TEST(QuorvaprBatch, AJobPastItsTimeLimitEndsWithATimeout) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("job.ps", ReadHostFile(SourceDir() + "/interp/testdata/loop-endless-jobtimeout.ps"));
  auto started = std::chrono::steady_clock::now();
  QuorvaprRun r = home.Run({"job.ps"}, t.path);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 15);
  const char* lines[] = {"%%[ Error: timeout; OffendingCommand: --nostringval-- ]%%\n",
                         "%%[ Warning: PostScript error. No PDF file produced. ] %%\n"};
  for (const char* line : lines) {
    EXPECT_TRUE(Has(r.err, line)) << r.err;
    EXPECT_TRUE(Has(t.Read("job.log"), line)) << t.Read("job.log");
  }
  EXPECT_FALSE(t.Exists("job.pdf"));
  EXPECT_EQ(LeftTempFolders(home), 0);
}

// A DOS EPS: the PostScript section at 5000, a preview of junk after it.
TEST(QuorvaprBatch, DosEpsDeliversOnlyItsPostScriptSection) {
  std::string eps =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n"
      "/Times-Roman findfont 20 scalefont setfont 10 40 moveto (Inside the section) show showpage\n";
  std::string file(5000, '\0');
  const uint8_t head[4] = {0xC5, 0xD0, 0xD3, 0xC6};
  std::memcpy(&file[0], head, 4);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
  };
  put(4, 5000);
  put(8, static_cast<uint32_t>(eps.size()));
  put(20, static_cast<uint32_t>(5000 + eps.size()));
  put(24, 600);
  for (size_t i = 30; i < 5000; ++i) file[i] = static_cast<char>('A' + i % 23);
  file += eps;
  file += "junk preview ( nosuchoperator showpage showpage ";
  file += std::string(600 - 48, 'Z');
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("fig.eps", file);
  QuorvaprRun r = home.Run({"fig.eps"}, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PdfPages(t.At("fig.pdf")), 1);
  std::string text;
  RunTool("pdftotext '" + t.At("fig.pdf") + "' -", &text);
  EXPECT_TRUE(Has(text, "Inside the section")) << text;
}

TEST(QuorvaprBatch, MessagesLogHoldsTheJobLinesInOrderWithLineFeeds) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("a.ps", "showpage\n");
  QuorvaprRun r = home.Run({"a.ps"}, t.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string log = ReadHostFile(home.MessagesLog());
  EXPECT_EQ(log.find('\r'), std::string::npos);
  size_t at = 0;
  for (const char* line : {"Quorinth Vapriller 3.0 for Linux\n", "Started: ", "Vaprilling: a.ps\n", "Source: ",
                           "Destination: ", "Start Time: ", "Vaprill Time: ", "**** End of Job ****\n", "Ended: "}) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + std::strlen(line);
  }
  EXPECT_TRUE(Has(log, "Source: " + t.At("a.ps") + "\n"));
  EXPECT_TRUE(Has(log, "Destination: " + t.At("a.pdf") + "\n"));
  // The job log ends before the time is written.
  std::string jobLog = t.Read("a.log");
  EXPECT_FALSE(Has(jobLog, "Vaprill Time")) << jobLog;
}

}  // namespace

// Fonts the data folder's font list lacks are faux fonts from the font
// database; the counter runs on over the jobs of one run.
TEST(QuorvaprBatch, MissingFontsAreFauxFontsCountedOverTheRunsJobs) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  std::string build = QuorvaprPath();
  build = build.substr(0, build.rfind('/'));
  build = build.substr(0, build.rfind('/'));
  const std::string data = t.At("data");
  ASSERT_EQ(RunTool("mkdir -p '" + data + "/fonts' && ln -s '" + build + "/ps.vm' '" + build + "/vaprsadb.dos' '" + data +
                        "/' && sed -e 's|=\\([^/]\\)|=" + build + "/fonts/\\1|' '" + build +
                        "/fonts/psres.upr' | grep -v -e '^Palatino-Roman=' -e '^P052-Roman=' -e '^Helvetica-Narrow=' "
                        "-e '^NimbusSansNarrow-Regular=' > '" + data + "/fonts/psres.upr'",
                    nullptr),
            0);
  {
    std::FILE* a = std::fopen(t.At("a.ps").c_str(), "w");
    std::fputs("/Palatino-Roman findfont dup /FauxFontID get == 12 scalefont setfont 72 700 moveto (Faux) show showpage\n", a);
    std::fclose(a);
    std::FILE* b = std::fopen(t.At("b.ps").c_str(), "w");
    std::fputs("/Helvetica-Narrow findfont dup /FauxFontID get == 12 scalefont setfont 72 700 moveto (Narrow) show showpage\n", b);
    std::fclose(b);
  }
  QuorvaprRun r = home.Run({"-v", "a.ps", "b.ps"}, t.path, {"QUORINTH_DATA=" + data});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::string all = r.out + r.err;
  size_t one = all.find("\n1\n"), two = all.find("\n2\n");
  EXPECT_NE(one, std::string::npos) << all;
  EXPECT_NE(two, std::string::npos) << all;
  EXPECT_LT(one, two) << all;
  std::string text;
  RunTool("pdftotext '" + t.At("b.pdf") + "' -", &text);
  EXPECT_TRUE(Has(text, "Narrow")) << text;
  std::string fonts;
  RunTool("pdffonts '" + t.At("a.pdf") + "'", &fonts);
  EXPECT_TRUE(Has(fonts, "Palatino-Roman")) << fonts;
}

namespace {

// Names in a folder that start with "." (a temporary ".NAME.XXXXXX.part" left behind).
std::string HiddenFiles(const std::string& folder) {
  std::string out;
  RunTool("ls -A '" + folder + "' | grep '^\\.'", &out);
  return out;
}

std::string Text(const std::string& pdf) {
  std::string text;
  RunTool("pdftotext '" + pdf + "' - 2>/dev/null", &text);
  return text;
}

// An output is replaced only by a finished successor: the failed job's log
// goes beside the old PDF, which keeps its own log.
TEST(QuorvaprBatch, AFailingJobLeavesTheOldPDFAndItsLog) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("good.ps", "(first run) print flush\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Yesterday) show "
                     "showpage\n");
  t.Write("bad.ps", "showpage nosuchoperator\n");
  t.Write("empty.ps", "");
  t.Write("loop.ps", "%!\n{ 1 pop } loop\n");
  t.Write("better.ps", "/Helvetica findfont 20 scalefont setfont 72 700 moveto (Today) show showpage showpage\n");
  ASSERT_EQ(home.Run({"-o", "report.pdf", "good.ps"}, t.path).status, 0);
  const std::string oldPDF = t.Read("report.pdf"), oldLog = t.Read("report.log");
  ASSERT_TRUE(Has(oldLog, "first run")) << oldLog;
  ASSERT_TRUE(Has(Text(t.At("report.pdf")), "Yesterday"));
  const struct {
    const char* what;
    std::string input;
    int status;
    const char* logged;  // in report.failed.log
  } failures[] = {
      {"a PostScript error", "bad.ps", 1, "%%[ Error: undefined; OffendingCommand: nosuchoperator ]%%"},
      {"an empty job", "empty.ps", 3, "Empty job. No PDF file produced."},
      {"a missing input", "nothere.ps", 3, nullptr},
  };
  for (const auto& f : failures) {
    ::unlink(t.At("report.failed.log").c_str());
    QuorvaprRun r = home.Run({"-o", "report.pdf", f.input}, t.path);
    EXPECT_EQ(r.status, f.status) << f.what << "\n" << r.err;
    EXPECT_EQ(t.Read("report.pdf"), oldPDF) << f.what;
    EXPECT_EQ(t.Read("report.log"), oldLog) << f.what;
    if (f.logged)
      EXPECT_TRUE(Has(t.Read("report.failed.log"), f.logged)) << f.what << "\n" << t.Read("report.failed.log");
    else
      EXPECT_FALSE(t.Exists("report.failed.log")) << f.what;
  }
  // A cancelled job too.
  pid_t pid = home.Start({"-o", "report.pdf", "loop.ps"}, t.path);
  EXPECT_TRUE(home.WaitForLog(pid, "Start Time: "));
  ::kill(pid, SIGINT);
  EXPECT_EQ(home.Wait(pid, 10000).status, 130);
  EXPECT_EQ(t.Read("report.pdf"), oldPDF);
  EXPECT_EQ(t.Read("report.log"), oldLog);
  EXPECT_EQ(RunTool("qpdf --check '" + t.At("report.pdf") + "' >/dev/null 2>&1", nullptr), 0);
  EXPECT_EQ(HiddenFiles(t.path), "");
  // The finished successor replaces the PDF; it logged nothing, so the old log goes with the old PDF.
  QuorvaprRun r = home.Run({"-o", "report.pdf", "better.ps"}, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PdfPages(t.At("report.pdf")), 2);
  EXPECT_TRUE(Has(Text(t.At("report.pdf")), "Today"));
  EXPECT_FALSE(t.Exists("report.log"));
  EXPECT_EQ(HiddenFiles(t.path), "");
  // Without an old PDF a failed job's log is NAME.log.
  EXPECT_EQ(home.Run({"-o", "fresh.pdf", "bad.ps"}, t.path).status, 1);
  EXPECT_FALSE(t.Exists("fresh.pdf"));
  EXPECT_TRUE(Has(t.Read("fresh.log"), "nosuchoperator"));
  EXPECT_FALSE(t.Exists("fresh.failed.log"));
}

// Outputs of one run that would share a name get their own: dup.ps and
// dup.eps, Case.ps and Case.PS, and an input whose log would be itself.
TEST(QuorvaprBatch, InputsThatWouldShareANameGiveTheirOwnPDFs) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  auto pages = [](const std::string& word, int n) {
    std::string job = "/Helvetica findfont 20 scalefont setfont\n";
    for (int i = 0; i < n; ++i) job += "72 700 moveto (" + word + ") show showpage\n";
    return job;
  };
  t.Write("dup.ps", pages("DupPS", 1));
  t.Write("dup.eps", pages("DupEPS", 2));
  t.Write("Case.ps", pages("LowerExt", 3));
  t.Write("Case.PS", pages("UpperExt", 4));
  t.Write("notes.log", "nosuchoperator\n");
  t.MakeFolder("o");
  QuorvaprRun r = home.Run({"-o", "o/", "dup.ps", "dup.eps", "Case.ps", "Case.PS"}, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  const struct {
    const char* pdf;
    int pages;
    const char* word;
  } made[] = {{"o/dup.pdf", 1, "DupPS"}, {"o/dup-2.pdf", 2, "DupEPS"}, {"o/Case.pdf", 3, "LowerExt"},
              {"o/Case-2.pdf", 4, "UpperExt"}};
  for (const auto& m : made) {
    EXPECT_EQ(PdfPages(t.At(m.pdf)), m.pages) << m.pdf;
    EXPECT_TRUE(Has(Text(t.At(m.pdf)), m.word)) << m.pdf;
  }
  // Beside the inputs: each PDF there, and a next run starts its names afresh.
  r = home.Run({"dup.eps", "dup.ps"}, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(Text(t.At("dup.pdf")), "DupEPS"));
  EXPECT_TRUE(Has(Text(t.At("dup-2.pdf")), "DupPS"));
  // The log of notes.log is not written over its input.
  r = home.Run({"notes.log"}, t.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(t.Read("notes.log"), "nosuchoperator\n");
  EXPECT_TRUE(Has(t.Read("notes-2.log"), "nosuchoperator")) << t.Read("notes-2.log");
  EXPECT_EQ(HiddenFiles(t.path), "");
}

// The queue holds 250 files; the 251st is refused with the full-queue message and fails the run.
TEST(QuorvaprBatch, TheQueueTakes250Files) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  std::vector<std::string> args;
  for (int i = 1; i <= 251; ++i) {
    std::string name = "f" + std::to_string(i) + ".ps";
    t.Write(name, "showpage\n");
    args.push_back(name);
  }
  std::vector<std::string> first250(args.begin(), args.end() - 1);
  QuorvaprRun r = home.Run(first250, t.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (int i = 1; i <= 250; i += 83) EXPECT_EQ(PdfPages(t.At("f" + std::to_string(i) + ".pdf")), 1) << i;
  EXPECT_EQ(PdfPages(t.At("f250.pdf")), 1);
  ::unlink(t.At("f250.pdf").c_str());
  r = home.Run(args, t.path);
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(Has(r.err, "There are already 250 files in the queue.")) << r.err;
  EXPECT_EQ(PdfPages(t.At("f250.pdf")), 1);
  EXPECT_FALSE(t.Exists("f251.pdf"));
}

}  // namespace
