// The CID resource folders: files of a folder and of its subfolders in order, the first of a name, plain names only.
#include "platform/cidfolders.h"

#include <gtest/gtest.h>

#include "tests/tempdir.h"

namespace {

TEST(CIDFolders, FilesOfEachFolderThenItsSubfolders) {
  TempFolder t;
  t.Write("a/Zeta-H", "z");
  t.Write("a/Alpha-H", "a");
  t.Write("a/Coll-B/Beta-H", "b");
  t.Write("a/Coll-A/Gamma-H", "g");
  t.Write("a/Coll-A/Deeper/Hidden-H", "h");
  t.Write("b/Alpha-H", "second");
  std::vector<ResourceFolderFile> files = ResourceFolderFiles({t.At("a"), t.At("missing"), t.At("b")});
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.name + " " + f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "Alpha-H " + t.At("a/Alpha-H"),
                       "Zeta-H " + t.At("a/Zeta-H"),
                       "Gamma-H " + t.At("a/Coll-A/Gamma-H"),
                       "Beta-H " + t.At("a/Coll-B/Beta-H"),
                       "Alpha-H " + t.At("b/Alpha-H"),
                   }));

  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"Alpha-H", t.At("a/Alpha-H")},        // the first folder's
      {"Beta-H", t.At("a/Coll-B/Beta-H")},   // from a subfolder
      {"Hidden-H", ""},                      // two levels down
      {"Coll-A", ""},                        // a folder is no file
      {"Coll-A/Gamma-H", ""},                // not a plain name
      {"../a/Alpha-H", ""},
      {"..", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindResourceFolderFile({t.At("a"), t.At("b")}, c.name), c.path) << c.name;
}

TEST(CIDFolders, TheDefaultsAreTheFontFolderAndTheSystemCMaps) {
  EXPECT_EQ(DefaultCIDFontFolders("/d/fonts"), (std::vector<std::string>{"/d/fonts/CIDFont"}));
  EXPECT_EQ(DefaultCMapFolders("/d/fonts/"), (std::vector<std::string>{"/d/fonts/CMap", kSystemCMapFolder}));
  // poppler-data, as the project installs it, is laid out as the search expects.
  if (FindResourceFolderFile({kSystemCMapFolder}, "Identity-H").empty()) GTEST_SKIP() << "poppler-data is missing";
  EXPECT_EQ(FindResourceFolderFile({kSystemCMapFolder}, "90ms-RKSJ-H"),
            std::string(kSystemCMapFolder) + "/Adobe-Japan1/90ms-RKSJ-H");
}

}  // namespace
