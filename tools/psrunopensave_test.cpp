// Tests of psrun on jobs whose glyph, form and pattern procedures leave a save open: each job ends, the procedure's device and matrix end with it, and what the job draws next reaches the page.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tempdir.h"
#include "tests/testsupport.h"

extern char** environ;

namespace {
namespace QUOR_UNITY_ID {

// A job that has not ended after this long is taken as hung.
constexpr unsigned kAlarmSeconds = 60;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  std::string out;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (output) *output = out;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool Have(const std::string& program) { return Shell("command -v " + program + " >/dev/null 2>&1") == 0; }

struct JobRun {
  bool hung = false;
  int status = -1;
  std::string out;
  std::string err;
};

// Runs psrun on the job (as job.ps in the folder, with --pdf out.pdf when
// pdf is set), its HOME, TMPDIR and XDG folders below the folder. The child
// starts with an alarm that ends it when the job hangs.
JobRun RunJob(const TempFolder& t, const std::string& job, bool pdf) {
  t.MakeFolder("home");
  t.MakeFolder("tmp");
  t.Write("job.ps", job);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("XDG_", 0) == 0 || v.rfind("TMPDIR=", 0) == 0 || v.rfind("HOME=", 0) == 0) continue;
    env.push_back(v);
  }
  for (const char* x : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    env.push_back(std::string(x) + "=" + t.At("home"));
  env.push_back("HOME=" + t.At("home"));
  env.push_back("TMPDIR=" + t.At("tmp"));
  std::vector<std::string> argv = {BuildDir() + "/bin/psrun"};
  if (pdf) argv.insert(argv.end(), {"--pdf", t.At("out.pdf")});
  argv.push_back(t.At("job.ps"));
  const std::string outFile = t.At("out.txt"), errFile = t.At("err.txt");
  pid_t pid = ::fork();
  if (pid == 0) {
    int i = ::open("/dev/null", O_RDONLY);
    int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> a, v;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) v.push_back(s.data());
    v.push_back(nullptr);
    ::alarm(kAlarmSeconds);  // kept across execve
    ::execve(a[0], a.data(), v.data());
    _exit(98);
  }
  JobRun r;
  int st = 0;
  if (::waitpid(pid, &st, 0) != pid) return r;
  r.hung = WIFSIGNALED(st) && WTERMSIG(st) == SIGALRM;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  r.out = t.Read("out.txt");
  r.err = t.Read("err.txt");
  return r;
}

// The grey levels of the PDF's first page at 72 dpi, as pdftoppm draws it.
struct Page {
  int width = 0, height = 0;
  std::string pixels;
  // The pixel below the point (x, y) of PostScript's default space.
  int At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return static_cast<unsigned char>(pixels[size_t(height - 1 - y) * width + x]);
  }
};

Page Draw(const TempFolder& t) {
  Page p;
  std::string out;
  if (Shell("pdftoppm -gray -r 72 -singlefile " + Quote(t.At("out.pdf")) + " " + Quote(t.At("page")) + " 2>&1",
            &out) != 0)
    return p;
  std::ifstream in(t.At("page.pgm"), std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  if (magic != "P5" || maxval != 255) return Page{};
  p.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (p.pixels.size() != size_t(p.width) * p.height) return Page{};
  return p;
}

// A Type 3 font K whose one glyph, A, is a square of 800 units drawn by the
// BuildChar body given (which starts after setcachedevice).
std::string Type3Font(const std::string& name, const std::string& build) {
  return "8 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def\n"
         "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for Encoding 65 /A put\n"
         "/BuildChar { pop pop " +
         build + " } def currentdict end /" + name + " exch definefont pop\n";
}

const char* const kSquare = "0 0 moveto 800 0 lineto 800 800 lineto 0 800 lineto closepath fill";

// What the jobs print after their procedure ran: the current point, the
// save level, whether the matrix is the default one, and the grey; then they paint a mid-grey square at
// 300 300 and end their page.
const char* const kAfter =
    "currentpoint exch = = vmstatus pop pop =\n"
    "matrix currentmatrix matrix defaultmatrix true 0 1 5 { 3 index 1 index get 3 index 3 -1 roll get sub abs "
    "0.001 lt and } for 3 1 roll pop pop = currentgray =\n";
const char* const kGreySquare = "0.5 setgray 300 300 20 20 rectfill showpage\n";

struct Case {
  const char* name;
  std::string job;
  std::string printed;  // what the job writes to its standard output
  bool glyphAt100;      // a black glyph square at 100 100 on the page
};

std::vector<Case> Cases() {
  const std::string leveled = "vmstatus pop pop =\n";
  std::vector<Case> cases;
  // The save stays open after the glyph: the level is one higher, the
  // glyph is shown and the show goes on from its advance.
  cases.push_back({"a save left in BuildChar after setcachedevice",
                   leveled + Type3Font("K", std::string("1000 0 0 0 800 800 setcachedevice save pop ") + kSquare) +
                       "/K findfont 20 scalefont setfont 100 100 moveto (A) show\n" + kAfter +
                       "(AA) show currentpoint exch = =\n",
                   "1\n120.0\n100.0\n2\ntrue\n0.0\n160.0\n100.0\n", true});
  cases.push_back({"a save left in BuildChar before setcachedevice, under gsaves",
                   leveled + Type3Font("K", std::string("save pop gsave 1000 0 0 0 800 800 setcachedevice gsave ") +
                                                kSquare) +
                       "/K findfont 20 scalefont setfont 100 100 moveto (A) show\n" + kAfter,
                   "1\n120.0\n100.0\n2\ntrue\n0.0\n", true});
  // The save object kept: restoring it after the show takes the level back
  // and gives the state the show started from.
  cases.push_back({"a save kept from BuildChar and restored after the show",
                   leveled + "/keep 1 array def\n" +
                       Type3Font("K", std::string("1000 0 0 0 800 800 setcachedevice keep 0 save put ") + kSquare) +
                       "/K findfont 20 scalefont setfont 100 100 moveto (A) show\n" +
                       "keep 0 get restore\n" + kAfter,
                   "1\n100.0\n100.0\n1\ntrue\n0.0\n", true});
  cases.push_back({"two saves left in BuildChar, then stringwidth and charpath",
                   leveled + Type3Font("K", std::string("1000 0 0 0 800 800 setcachedevice save pop save pop ") +
                                                kSquare) +
                       "/K findfont 20 scalefont setfont (A) stringwidth exch = =\n"
                       "newpath 0 0 moveto (A) true charpath pathbbox 4 { = } repeat newpath\n"
                       "100 100 moveto (A) show\n" +
                       kAfter,
                   "1\n20.0\n0.0\n16.0\n16.0\n0.0\n0.0\n120.0\n100.0\n5\ntrue\n0.0\n", true});
  // A form or pattern procedure that leaves its depth changed is an error.
  cases.push_back({"a save left in a form's PaintProc",
                   leveled + "/F << /FormType 1 /BBox [0 0 100 100] /Matrix [1 0 0 1 0 0] "
                             "/PaintProc { pop save pop 0 0 50 50 rectfill } >> def\n"
                             "100 100 moveto { F execform } stopped { $error /errorname get = } if\n" +
                       kAfter,
                   "1\nundefinedresult\n100.0\n100.0\n2\ntrue\n0.0\n", false});
  cases.push_back({"a save left in a pattern's PaintProc",
                   leveled + "/P << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                             "/PaintProc { pop save pop 0 0 5 5 rectfill } >> matrix makepattern def\n"
                             "{ gsave P setpattern 0 0 100 100 rectfill grestore } stopped "
                             "{ $error /errorname get = } if 100 100 moveto\n" +
                       kAfter,
                   "1\nundefinedresult\n100.0\n100.0\n2\ntrue\n0.0\n", false});
  return cases;
}


TEST(PsrunOpenSaveTest, JobsEndWithoutThePDFOutput) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    JobRun r = RunJob(t, c.job + kGreySquare, false);
    ASSERT_FALSE(r.hung) << "the job did not end";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.printed) << r.err;
  }
}

TEST(PsrunOpenSaveTest, JobsEndAndTheirPagesShowWhatFollows) {
  for (const char* tool : {"qpdf", "pdftoppm"})
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    JobRun r = RunJob(t, c.job + kGreySquare, true);
    ASSERT_FALSE(r.hung) << "the job did not end";
    EXPECT_EQ(r.status, 0) << r.err;
    std::string check;
    EXPECT_EQ(Shell("qpdf --check " + Quote(t.At("out.pdf")) + " 2>&1", &check), 0) << check;
    Page p = Draw(t);
    ASSERT_GT(p.width, 0) << "pdftoppm could not draw the page";
    // The grey square painted after the procedure lies on the page.
    EXPECT_NEAR(p.At(310, 310), 128, 8);
    EXPECT_EQ(p.At(290, 290), 255);
    if (c.glyphAt100) {
      EXPECT_EQ(p.At(108, 108), 0) << "the glyph is missing";
      EXPECT_EQ(p.At(118, 108), 255);
      EXPECT_EQ(p.At(108, 118), 255);
    }
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
