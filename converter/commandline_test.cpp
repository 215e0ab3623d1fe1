// quorvapr's command line as a Linux user meets it: each command's stdout, stderr and status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "converter/proctest.h"
#include "quorinth/version.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* const kJob = "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (From a pipe) show showpage\n";

// qpdf's judgement of PDF bytes.
bool QpdfAccepts(const TempFolder& t, const std::string& bytes) {
  t.Write("judged.pdf", bytes);
  return bytes.rfind("%PDF-", 0) == 0 && RunTool("qpdf --check '" + t.At("judged.pdf") + "' >/dev/null 2>&1", nullptr) == 0;
}

struct Row {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> wrapper;  // run under it, e.g. a pipe into standard input
  int status;
  std::string out;                   // "PDF": a PDF that qpdf accepts; "USAGE": the usage; else the exact text
  std::vector<std::string> err;      // parts of stderr; none: stderr is empty
  std::string pdf;                   // a PDF file the run must make ("" none)
};

void Check(const TempFolder& t, QuorvaprHome& home, const Row& row) {
  home.wrapper = row.wrapper;
  QuorvaprRun r = home.Run(row.args, t.path);
  home.wrapper.clear();
  EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
  if (row.out == "PDF")
    EXPECT_TRUE(QpdfAccepts(t, r.out)) << row.what << ": " << r.out.substr(0, 200);
  else if (row.out == "USAGE")
    EXPECT_EQ(r.out.rfind("usage: quorvapr [-v] [-o OUT] [--options FILE] FILE...\n", 0), 0u) << row.what << r.out;
  else
    EXPECT_EQ(r.out, row.out) << row.what;
  if (row.err.empty()) EXPECT_EQ(r.err, "") << row.what;
  for (const auto& part : row.err) EXPECT_TRUE(Has(r.err, part)) << row.what << ": " << part << "\n" << r.err;
  if (!row.pdf.empty()) {
    EXPECT_EQ(RunTool("qpdf --check '" + t.At(row.pdf) + "' >/dev/null 2>&1", nullptr), 0) << row.what;
    ::unlink(t.At(row.pdf).c_str());
  }
}

TEST(QuorvaprCommandLine, ConventionsAndMessages) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("a.ps", kJob);
  t.Write("b.ps", kJob);
  t.MakeFolder("folder.ps");
  t.MakeFolder("outdir");
  const std::string usage = "usage: quorvapr [-v] [-o OUT] [--options FILE] FILE...\n";
  const std::string pipeIn = "cat \"$0\" | \"$@\"";
  const std::vector<Row> rows = {
      {"--help: the usage on stdout", {"--help"}, {}, 0, "USAGE", {}, ""},
      {"--version", {"--version"}, {}, 0, "quorvapr (Quorinth) " QUORINTH_VERSION "\n", {}, ""},
      {"an unknown option: the usage on stderr", {"--bogus", "a.ps"}, {}, 2, "",
       {"quorvapr: unknown option --bogus\n", usage}, ""},
      {"-o without its name", {"a.ps", "-o"}, {}, 2, "", {"-o needs a file name", usage}, ""},
      {"- from a pipe", {"-o", "piped.pdf", "-"}, {"/bin/sh", "-c", pipeIn, t.At("a.ps")}, 0, "", {}, "piped.pdf"},
      {"- needs -o", {"-"}, {"/bin/sh", "-c", pipeIn, t.At("a.ps")}, 2, "",
       {"standard input (-) needs -o naming the PDF (-o - for standard output)", usage}, ""},
      {"- is the only input", {"-o", "outdir/", "-", "a.ps"}, {}, 2, "", {"standard input (-) is the only FILE"}, ""},
      {"-o -: the PDF alone on stdout", {"-o", "-", "a.ps"}, {}, 0, "PDF", {}, ""},
      {"-o - and -v: the messages on stderr", {"-v", "-o", "-", "a.ps"}, {}, 0, "PDF", {"Vaprilling: a.ps"}, ""},
      {"- through pipes to -o -", {"-o", "-", "-"}, {"/bin/sh", "-c", "cat \"$0\" | \"$@\" | cat", t.At("a.ps")}, 0,
       "PDF", {}, ""},
      {"-o - names one file", {"-o", "-", "a.ps", "b.ps"}, {}, 2, "", {"-o names one file"}, ""},
      {"-o - in a resident copy", {"--watch", "-o", "-"}, {}, 2, "", {"only by a batch run"}, ""},
      {"a missing file", {"nothere.ps"}, {}, 3, "",
       {t.At("nothere.ps") + "\nCan not find this file.\n\nPlease verify that the correct path and filename are given."},
       ""},
      {"a folder as input", {"folder.ps"}, {}, 3, "", {"Could not open file " + t.At("folder.ps") + ": Is a directory"},
       ""},
      {"a folder as output", {"-o", "outdir", "a.ps"}, {}, 3, "",
       {"Could not open file " + t.At("outdir") + ": Is a directory"}, ""},
      {"a missing output folder", {"-o", "nofolder/a.pdf", "a.ps"}, {}, 3, "",
       {"Could not open file " + t.At("nofolder/a.pdf") + ": No such file or directory"}, ""},
      {"a file as the output's folder", {"-o", "b.ps/a.pdf", "a.ps"}, {}, 3, "",
       {"Could not open file " + t.At("b.ps/a.pdf") + ": Not a directory"}, ""},
  };
  for (const auto& row : rows) Check(t, home, row);
  // The usage that --help prints names every mode and the exit statuses.
  QuorvaprRun help = home.Run({"--help"}, t.path);
  EXPECT_EQ(help.out.rfind(usage, 0), 0u) << help.out;
  for (const char* part : {"--watch [-q]", "--window [-q]", "--help | --version", "\"-o -\"", "Exit status:"})
    EXPECT_TRUE(Has(help.out, part)) << part << "\n" << help.out;
  // The PDF from standard input holds the job's text.
  home.wrapper = {"/bin/sh", "-c", pipeIn, t.At("a.ps")};
  ASSERT_EQ(home.Run({"-o", "text.pdf", "-"}, t.path).status, 0);
  home.wrapper.clear();
  std::string text;
  RunTool("pdftotext '" + t.At("text.pdf") + "' -", &text);
  EXPECT_TRUE(Has(text, "From a pipe")) << text;
  // Nothing of standard input or output is left behind.
  std::string left;
  RunTool("ls -A '" + home.tmp + "'", &left);
  EXPECT_EQ(left, "");
}

// An interrupted read of standard input ends the run with 130, its folder removed.
TEST(QuorvaprCommandLine, SigintWhileStandardInputIsSilent) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  // Standard input stays open and silent: a pipe this test holds open.
  ASSERT_EQ(::mkfifo(t.At("in.fifo").c_str(), 0600), 0);
  int writer = ::open(t.At("in.fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  home.wrapper = {"/bin/sh", "-c", "exec \"$@\" < \"$0\"", t.At("in.fifo")};
  pid_t pid = home.Start({"-o", "x.pdf", "-"}, t.path);
  home.wrapper.clear();
  ASSERT_EQ(::write(writer, "%!PS\n", 5), 5);
  // Once the bytes are kept in its folder the run is inside the read, however
  // long its start took.
  auto kept = [&home] {
    std::error_code e;
    for (std::filesystem::recursive_directory_iterator it(home.tmp, e), end; !e && it != end; it.increment(e))
      if (it->path().filename() == "stdin.ps" && ReadHostFile(it->path().string()) == "%!PS\n") return true;
    return false;
  };
  for (int i = 0; i < 6000 && !kept(); ++i) ::usleep(10000);  // up to a minute
  EXPECT_TRUE(kept());
  ::kill(pid, SIGINT);
  QuorvaprRun r = home.Wait(pid, 10000);
  ::close(writer);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_FALSE(t.Exists("x.pdf"));
  std::string left;
  RunTool("ls -A '" + home.tmp + "'", &left);
  EXPECT_EQ(left, "");
}

// A wrapper under which the run has no rights beyond a file's mode bits: none
// for an ordinary user; as root, setpriv without any capability. False (and
// why) when neither is possible.
bool WithoutRights(const TempFolder& t, std::vector<std::string>* wrapper, std::string* why) {
  t.Write("probe", "x");
  t.Write("probe-readable", "x");
  ::chmod(t.At("probe").c_str(), 0);
  wrapper->clear();
  if (::geteuid() == 0) *wrapper = {"/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all"};
  std::string command;
  for (const auto& w : *wrapper) command += "'" + w + "' ";
  bool ok = ::access("/bin/cat", X_OK) == 0 && (wrapper->empty() || ::access((*wrapper)[0].c_str(), X_OK) == 0) &&
            RunTool(command + "/bin/cat '" + t.At("probe-readable") + "' >/dev/null 2>&1", nullptr) == 0 &&
            RunTool(command + "/bin/cat '" + t.At("probe") + "' >/dev/null 2>&1", nullptr) != 0;
  if (!ok) *why = "running as root and setpriv cannot drop the capabilities, so mode bits bind nothing";
  return ok;
}

// A wrapper that runs quorvapr in a mount namespace of its own where `mount`
// (a shell command on "$0", the folder) has changed the folder.
bool InOwnMounts(const std::string& mount, const std::string& folder, std::vector<std::string>* wrapper,
                 std::string* why) {
  const std::string script = mount + " || exit 77; ";
  *wrapper = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script + "exec \"$@\"", folder};
  if (RunTool("/usr/bin/unshare -m /bin/sh -c '" + script + "exit 0' '" + folder + "' 2>/dev/null", nullptr) != 0) {
    *why = "no mount namespace of its own here (unshare -m and mount need CAP_SYS_ADMIN)";
    return false;
  }
  return true;
}

TEST(QuorvaprCommandLine, FilesWithoutRightsNameTheReason) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  t.Write("a.ps", kJob);
  t.Write("secret.ps", kJob);
  t.MakeFolder("locked");
  t.MakeFolder("readonly");
  ::chmod(t.At("secret.ps").c_str(), 0);
  ::chmod(t.At("locked").c_str(), 0555);
  t.MakeFolder("full");
  std::string pages;
  for (int i = 0; i < 20; ++i) pages += kJob;
  t.Write("pages.ps", pages);  // a PDF larger than the full folder's one page
  std::vector<std::string> noRights, readOnly, full;
  std::string why, whyMounts;
  bool rightsCanBeDropped = WithoutRights(t, &noRights, &why);
  bool mounts = InOwnMounts("mount --bind -o ro \"$0\" \"$0\"", t.At("readonly"), &readOnly, &whyMounts) &&
                InOwnMounts("mount -t tmpfs -o size=4k quorvapr-full \"$0\"", t.At("full"), &full, &whyMounts);
  if (rightsCanBeDropped) {
    const std::vector<Row> rows = {
        {"an unreadable file", {"secret.ps"}, noRights, 3, "",
         {"Could not open file " + t.At("secret.ps") + ": Permission denied"}, ""},
        {"an unwritable output folder", {"-o", "locked/a.pdf", "a.ps"}, noRights, 3, "",
         {"Could not open file " + t.At("locked/a.pdf") + ": Permission denied"}, ""},
        {"the same run with its rights", {"-o", "locked/a.pdf", "a.ps"}, {}, ::geteuid() == 0 ? 0 : 3, "",
         ::geteuid() == 0 ? std::vector<std::string>{} : std::vector<std::string>{"Permission denied"},
         ::geteuid() == 0 ? "locked/a.pdf" : ""},
    };
    for (const auto& row : rows) Check(t, home, row);
  }
  if (mounts) {
    Check(t, home,
          {"a read-only output folder", {"-o", "readonly/a.pdf", "a.ps"}, readOnly, 3, "",
           {"Could not open file " + t.At("readonly/a.pdf") + ": Read-only file system"}, ""});
    // The PDF is made in the private folder; the full one cannot take it.
    Check(t, home,
          {"a full output folder", {"-o", "full/a.pdf", "pages.ps"}, full, 3, "",
           {"Error 28 relocating files: No space left on device\n"}, ""});
  }
  ::chmod(t.At("locked").c_str(), 0755);
  if (!rightsCanBeDropped) GTEST_SKIP() << why;
  if (!mounts) GTEST_SKIP() << whyMounts;
}

// A folder that fills while the new PDF is copied in: the old PDF and its
// log stay whole, nothing of the copy is left, and the run names the reason.
TEST(QuorvaprCommandLine, AFullFolderLeavesTheOldPDFWhole) {
  TempFolder t;
  QuorvaprHome home(t.path + "/home");
  std::string pages;
  for (int i = 0; i < 20; ++i) pages += kJob;
  t.Write("pages.ps", pages);  // a PDF of some 11 kB
  t.Write("old.pdf", "%PDF-1.4 the old report\n");
  t.Write("old.log", "the old report's log\n");
  t.MakeFolder("full");
  // A 16 kB file system over the folder, its old files put in first; what
  // is there after the run is copied out beside it.
  const std::string mount = "mount -t tmpfs -o size=16k quorvapr-full \"$0\"";
  std::vector<std::string> wrapper;
  std::string why;
  if (!InOwnMounts(mount, t.At("full"), &wrapper, &why)) GTEST_SKIP() << why;
  const std::string script = mount + " || exit 77; d=\"$0\"; cp \"$d/../old.pdf\" \"$d/a.pdf\"; "
                             "cp \"$d/../old.log\" \"$d/a.log\"; \"$@\"; s=$?; ls -A \"$d\" > \"$d.after\"; "
                             "cp \"$d/a.pdf\" \"$d.pdf\"; cp \"$d/a.log\" \"$d.log\"; exit $s";
  home.wrapper = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, t.At("full")};
  QuorvaprRun r = home.Run({"-o", "full/a.pdf", "pages.ps"}, t.path);
  home.wrapper.clear();
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_TRUE(Has(r.err, "Error 28 relocating files: No space left on device\n")) << r.err;
  EXPECT_TRUE(t.Read("full.pdf") == "%PDF-1.4 the old report\n") << "the old PDF was changed";
  EXPECT_EQ(t.Read("full.log"), "the old report's log\n");
  // The old files alone: no ".a.pdf.XXXXXX.part" and no half-made log.
  EXPECT_EQ(t.Read("full.after"), "a.log\na.pdf\n");
  // The same job where there is room replaces both.
  t.MakeFolder("roomy");
  t.Write("roomy/a.pdf", "%PDF-1.4 the old report\n");
  t.Write("roomy/a.log", "the old report's log\n");
  ASSERT_EQ(home.Run({"-o", "roomy/a.pdf", "pages.ps"}, t.path).status, 0);
  EXPECT_EQ(PdfPages(t.At("roomy/a.pdf")), 20);
  EXPECT_FALSE(t.Exists("roomy/a.log"));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
