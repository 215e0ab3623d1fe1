// Folder scans: the name checksum, counting by extension in any case, and ForEachFile's counts.
#include "converter/fontmaps.h"

#include <gtest/gtest.h>

#include "tests/tempdir.h"

namespace {

// Checks the folder scans against a temporary folder of empty files, and the checksum against sums
// worked out by character. The folder holds near misses beside the matches, so the counts show
// which rule turned each one away.
TEST(FontMaps, NameChecksumUpperCasesAndSumsSignedBytes) {
  const struct {
    std::string text;
    int32_t sum;
  } cases[] = {
      {"", 0},
      {"abc", 'A' + 'B' + 'C'},
      {"ABC", 'A' + 'B' + 'C'},
      {"x1.pfb", 'X' + '1' + '.' + 'P' + 'F' + 'B'},
      {"\xC3\xA9", -61 - 87},  // bytes above 127 count as negative
  };
  for (const auto& c : cases) EXPECT_EQ(NameChecksum(c.text), c.sum) << c.text;
}

TEST(FontMaps, CountsFilesByExtensionInAnyCase) {
  TempFolder t;
  t.Write("a.pfb", "");
  t.Write("B.PFB", "");
  t.Write("c.Pfb", "");
  t.Write("d.afm", "");
  // Without the dot this name fails ".pfb", but the scan for "" still counts it.
  t.Write("pfb", "");
  // The name matches, so only the regular-file test keeps this folder out.
  t.MakeFolder("sub.pfb");
  int32_t count = 0, sum = 0;
  CountAndChecksumFiles(t.path, ".pfb", &count, &sum);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(sum, NameChecksum("a.pfb") + NameChecksum("B.PFB") + NameChecksum("c.Pfb"));
  CountAndChecksumFiles(t.path, "", &count, &sum);
  EXPECT_EQ(count, 5);  // files only, never the folder
  CountAndChecksumFiles(t.At("missing"), "", &count, &sum);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(sum, 0);

  std::vector<std::string> seen;
  // No scan returns -5, so a later 3 proves that the count was stored.
  int32_t stored = -5;
  EXPECT_EQ(ForEachFile(t.path, [&](const std::string& path, const std::string& name) { seen.push_back(name + "@" + path); },
                        ".PFB", &stored),
            3);
  EXPECT_EQ(stored, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"B.PFB@" + t.At("B.PFB"), "a.pfb@" + t.At("a.pfb"), "c.Pfb@" + t.At("c.Pfb")}));
  EXPECT_EQ(ForEachFile(t.At("missing"), [](const std::string&, const std::string&) {}, "", &stored), 0);
  // Opening a file as a folder fails with ENOTDIR, which counts as no files and not as an error.
  EXPECT_EQ(ForEachFile(t.At("a.pfb"), [](const std::string&, const std::string&) {}, "", &stored), 0);
  EXPECT_EQ(stored, 0);
}

}  // namespace
