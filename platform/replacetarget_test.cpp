// The destination a whole-file writer renames over: links followed, devices
// and FIFOs written into, plain files and new names as they are.
#include "platform/replacetarget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/tempdir.h"

namespace {

// Builds one destination of each kind in a temporary folder and checks the path and the writeInto
// flag resolved for it, in one loop over a table of cases.
TEST(ReplaceTarget, LinksAreFollowedAndWhatIsNoPlainFileIsWrittenInto) {
  TempFolder t;
  t.Write("plain.pdf", "old");
  ASSERT_EQ(::symlink("plain.pdf", t.At("link.pdf").c_str()), 0);
  // Its target does not exist, so stat fails and the link's own path comes back.
  ASSERT_EQ(::symlink("missing.pdf", t.At("dangling.pdf").c_str()), 0);
  ASSERT_EQ(::mkfifo(t.At("pipe").c_str(), 0600), 0);
  t.MakeFolder("folder");
  char real[4096];
  // A followed link comes back from realpath, so the expected value does too: the temporary folder
  // may itself lie behind a link.
  ASSERT_NE(::realpath(t.At("plain.pdf").c_str(), real), nullptr);
  const struct {
    std::string destination;
    std::string path;
    bool writeInto;
  } cases[] = {
      {t.At("plain.pdf"), t.At("plain.pdf"), false},
      {t.At("new.pdf"), t.At("new.pdf"), false},
      {t.At("link.pdf"), real, false},
      {t.At("dangling.pdf"), t.At("dangling.pdf"), false},
      {t.At("pipe"), t.At("pipe"), true},
      {"/dev/null", "/dev/null", true},
      {t.At("folder"), t.At("folder"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    ReplaceTarget r = ResolveReplaceTarget(c.destination);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.writeInto, c.writeInto);
  }
}

}  // namespace
