// The window module: found beside the program, loaded only for a window, and
// a clear word when it is missing or broken; without it quorvapr links no GTK.
#include "converter/windowmodule.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "converter/proctest.h"
#include "quorinth/version.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// Checks the window module at two levels. The first tests call the lookup, load and display
// functions in this process, using the build tree's module, made-up folders and changed
// environment variables. The later ones start quorvapr as a separate process and judge it by exit
// status, error text, converted output and the libraries it has mapped. Tests that change the
// environment here put it back, because the whole process shares it.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool HasToolkit(const std::string& text) { return Has(text, "libgtk") || Has(text, "libgdk"); }

TEST(WindowModule, TheBuildTreesModuleIsFoundAndIsThisBuilds) {
  // The trailing "/./" must not reach the result: for a build folder /b, "/b/bin/./" has to end in
  // /b/lib/quorinth/quorvapr-window.so, as a plain /b/bin would.
  std::vector<std::string> c = WindowModuleCandidates(BuildDir() + "/bin/./");
  const std::string built = BuildDir() + "/lib/quorinth/quorvapr-window.so";
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c.back(), built);
  std::string why;
  const WindowModuleTable* table = LoadWindowModuleFrom(c, &why);
  ASSERT_NE(table, nullptr) << why;
  EXPECT_EQ(table->interface, kWindowModuleInterface);
  EXPECT_STREQ(table->version, QUORINTH_VERSION);
  EXPECT_NE(table->openDisplay, nullptr);
  EXPECT_NE(table->openWindow, nullptr);
}

TEST(WindowModule, AMissingOrBrokenModuleSaysWhy) {
  TempFolder t;
  t.Write("broken/quorvapr-window.so", "not a shared object\n");
  t.MakeFolder("folder/quorvapr-window.so");  // a folder is no module
  std::string why = "unchanged";
  // The folder has the right name but is passed over like a missing file, so the message lists
  // both paths as looked for.
  EXPECT_EQ(LoadWindowModuleFrom({t.At("none/quorvapr-window.so"), t.At("folder/quorvapr-window.so")}, &why),
            nullptr);
  EXPECT_EQ(why, "the window module quorvapr-window.so cannot be loaded: not found; looked for " +
                     t.At("none/quorvapr-window.so") + ", " + t.At("folder/quorvapr-window.so"));
  // The first that exists is taken, broken or not.
  const std::string broken = t.At("broken/quorvapr-window.so");
  // The last candidate is the build's real module, so a null answer shows that the search stopped
  // at the broken file instead of moving on.
  EXPECT_EQ(LoadWindowModuleFrom({t.At("none/quorvapr-window.so"), broken, BuildDir() + "/lib/quorinth/quorvapr-window.so"},
                                 &why),
            nullptr);
  EXPECT_EQ(why.rfind("the window module " + broken + " cannot be loaded: ", 0), 0u) << why;
  // Something must follow the prefix, but the loader's own wording is not pinned down.
  EXPECT_GT(why.size(), ("the window module " + broken + " cannot be loaded: ").size()) << why;
}

TEST(WindowModule, OnlyANamedDisplayCounts) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // The values are copied because setenv and unsetenv may invalidate what getenv returned.
  // Afterwards the two pointers serve only as null tests, telling a variable that was unset from
  // one that was empty.
  std::string keepDisplay = display ? display : "", keepWayland = wayland ? wayland : "";
  const struct {
    const char* display;
    const char* wayland;
    bool named;
  } cases[] = {{nullptr, nullptr, false}, {"", "", false}, {":3", nullptr, true}, {"", "wayland-1", true}};
  // An empty value counts as unset, and the last case shows that an empty DISPLAY does not keep
  // WAYLAND_DISPLAY from being looked at.
  for (const auto& c : cases) {
    c.display ? ::setenv("DISPLAY", c.display, 1) : ::unsetenv("DISPLAY");
    c.wayland ? ::setenv("WAYLAND_DISPLAY", c.wayland, 1) : ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(DisplayNamed(), c.named) << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
  }
  display ? ::setenv("DISPLAY", keepDisplay.c_str(), 1) : ::unsetenv("DISPLAY");
  wayland ? ::setenv("WAYLAND_DISPLAY", keepWayland.c_str(), 1) : ::unsetenv("WAYLAND_DISPLAY");
}

// A copy of quorvapr without its module: a window start says what is
// missing and ends with 2; without a display nothing is looked for; a batch
// run converts as ever.
TEST(QuorvaprWindowModule, ACopyWithoutItsModuleSaysSoAndStillConverts) {
  TempFolder t;
  QuorvaprHome home(t.At("home"));
  t.MakeFolder("copy/bin");
  const std::string copy = t.At("copy/bin/quorvapr");
  ASSERT_EQ(RunTool("cp '" + QuorvaprPath() + "' '" + copy + "'", nullptr), 0);
  // After sh -c and its script, the next word becomes $0, here the copy. The shift drops the first
  // word after that, and exec runs the copy with the remaining arguments in the same process.
  home.wrapper = {"/bin/sh", "-c", "shift; exec \"$0\" \"$@\"", copy};
  t.Write("a.ps", "%!\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (copied) show showpage\n");
  const std::string data = "QUORINTH_DATA=" + BuildDir();
  const std::vector<std::string> display = {data, "DISPLAY=:31999", "WAYLAND_DISPLAY="};
  const std::string missing = "quorvapr: the window module quorvapr-window.so cannot be loaded: not found; looked for ";
  for (const auto& args : {std::vector<std::string>{"--window"}, std::vector<std::string>{},
                           std::vector<std::string>{"--window", "-q", "a.ps"}}) {
    QuorvaprRun r = home.Run(args, t.path, display);
    EXPECT_EQ(r.status, 2) << r.err;
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind(missing, 0), 0u) << r.err;
    EXPECT_TRUE(Has(r.err, t.At("copy/lib/quorinth/quorvapr-window.so"))) << r.err;
    // The first newline is also the last character, so the message is exactly one line. Empty text
    // would pass this too, as npos equals size() - 1 there, but the prefix test above rules it
    // out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  // The third run was given a.ps, so no a.pdf means it ended before converting. This has to come
  // before the batch run, which creates that file.
  EXPECT_FALSE(t.Exists("a.pdf"));
  // The module is still missing here, yet the complaint is about the display, so the display is
  // checked first.
  QuorvaprRun none = home.Run({"--window"}, t.path, {data, "DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "quorvapr: no display\n");
  // The environment is that of the failing runs; only the arguments differ.
  QuorvaprRun batch = home.Run({"a.ps"}, t.path, display);
  EXPECT_EQ(batch.status, 0) << batch.err;
  std::string text;
  EXPECT_EQ(RunTool("pdftotext '" + t.At("a.pdf") + "' -", &text), 0);
  EXPECT_TRUE(Has(text, "copied")) << text;
  // A file in the module's place that is no module is named with the loader's reason.
  t.Write("copy/lib/quorinth/quorvapr-window.so", "not a shared object\n");
  QuorvaprRun broken = home.Run({"--window"}, t.path, display);
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.err.rfind("quorvapr: the window module " + t.At("copy/lib/quorinth/quorvapr-window.so") +
                                 " cannot be loaded: ",
                             0),
            0u)
      << broken.err;
}

// The program links no toolkit, and a resident copy without a window (on a
// display) has none in its address space.
TEST(QuorvaprWindowModule, WithoutAWindowNoToolkitIsLoaded) {
  std::string libs;
  ASSERT_EQ(RunTool("ldd '" + QuorvaprPath() + "'", &libs), 0);
  // Finding libc shows that ldd really listed something; empty output would pass the toolkit check
  // below.
  EXPECT_TRUE(Has(libs, "libc.so")) << libs;
  EXPECT_FALSE(HasToolkit(libs)) << libs;
  TempFolder t;
  QuorvaprHome home(t.At("home"));
  pid_t pid = home.Start({"--watch"}, t.path, {"DISPLAY=:31999"});
  struct stat st;
  // Waits for the copy's socket to appear, in steps of 20 ms: waited counts milliseconds while
  // usleep takes microseconds, so the limit is 1000 steps, or 20 seconds of sleep.
  for (int waited = 0; waited < 20000 && ::stat(home.Socket().c_str(), &st) != 0; waited += 20) ::usleep(20000);
  // Must be read before Stop, as the process's /proc entry goes away with it.
  std::string maps = ReadHostFile("/proc/" + std::to_string(pid) + "/maps");
  QuorvaprRun r = home.Stop(&pid, SIGTERM);
  // 143 is 128 + 15, the usual status for an end by SIGTERM.
  EXPECT_EQ(r.status, 143) << r.err;
  // As with libc above, this proves the map was read before anything is concluded from what it
  // lacks.
  EXPECT_TRUE(Has(maps, "libglib")) << maps;
  EXPECT_FALSE(HasToolkit(maps));
  EXPECT_FALSE(Has(maps, "quorvapr-window"));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
