// CID resources: what a file is, the map from the type manager's list and the resource folders, and when it is rebuilt.
#include "converter/cidresources.h"

#include <gtest/gtest.h>

#include "converter/fontfixture.h"
#include "converter/fontfolders.h"
#include "converter/fontlookup.h"
#include "converter/fontmaps.h"

namespace {

// Exercises the maps in a temporary folder: tests write a data file, a resource list and resource
// files there, rebuild either directly or through LoadFontLocations, then read the saved settings
// back. Real CMaps come from poppler-data under /usr/share/poppler, so the tests that use them
// need it installed. FontPlaces is made from the TempFolder before paths are used, and the order
// of steps within a test matters, because a check that finds a change also removes the stored
// change values.
const char* const kPopplerJapan = "/usr/share/poppler/cMap/Adobe-Japan1/";
const char* const kPopplerGB = "/usr/share/poppler/cMap/Adobe-GB1/";

// Opens the settings file anew at each call rather than asking FontMapSettings, so a test sees
// what was saved. "<absent>" tells a missing key from an empty value.
std::string Stored(const std::string& group, const std::string& key) {
  SettingsFile file(FontPaths().fontMapsFile);
  std::string v;
  return file.Get(group, key, &v) ? v : "<absent>";
}

TEST(CIDResources, IdentifyTellsTheKindAndTakesTheNameToItsDelimiter) {
  TempFolder t;
  // The two cases about the bytes read rest on the 1023-byte head. The long title starts after 39
  // characters, so the head holds 984 of its 1100 Ns and no delimiter, and the name is refused;
  // the 1030 spaces put the marker wholly past the head.
  const struct {
    const char* what;
    std::string text;
    CIDResourceKind kind;
    std::string name;  // given "Given"
  } cases[] = {
      {"CMap title", "%!PS-Adobe-3.0 Resource-CMap\n%%Title: (90ms-RKSJ-H Adobe Japan1 2)\n", CIDResourceKind::CMap,
       "90ms-RKSJ-H"},
      {"CMapName", "%!PS\n/CIDInit /ProcSet findresource begin\n/CMapName /UniJIS-UTF16-H def\n",
       CIDResourceKind::CMap, "UniJIS-UTF16-H"},
      {"CIDFont title", "%!PS-Adobe-3.0 Resource-CIDFont\n%%Title: (KozMin-Regular Adobe Japan1 4)\n",
       CIDResourceKind::CIDFont, "KozMin-Regular"},
      {"CIDFontName", "%!PS\n/CIDFontName /Ryumin-Light def\n", CIDResourceKind::CIDFont, "Ryumin-Light"},
      {"CIDFont wins over CMap", "%!PS-Adobe-3.0 Resource-CIDFont\n/CMapName /X def\n%%Title: (Cid-Name)\n",
       CIDResourceKind::CIDFont, "Cid-Name"},
      {"no title", "%!PS-Adobe-3.0 Resource-CMap\n%%EndComments\n", CIDResourceKind::CMap, "Given"},
      {"title without a parenthesis on its line", "%!PS-Adobe-3.0 Resource-CMap\n%%Title: Plain\n%%X: (Wrong)\n",
       CIDResourceKind::CMap, "Given"},
      {"name running past the bytes read", "%!PS-Adobe-3.0 Resource-CMap\n%%Title: (" + std::string(1100, 'N'),
       CIDResourceKind::CMap, "Given"},
      {"neither", "%!PS-Adobe-3.0 Resource-Font\n%%Title: (Times-Roman)\n/FontName /Times-Roman def\n",
       CIDResourceKind::Neither, "Given"},
      {"marker after the bytes read", std::string(1030, ' ') + "Resource-CMap\n", CIDResourceKind::Neither, "Given"},
  };
  for (const auto& c : cases) {
    t.Write("r", c.text);
    // Reset for each case, since the name is replaced only when one is found.
    std::string name = "Given";
    EXPECT_EQ(IdentifyCIDResource(&name, t.At("r")), c.kind) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
  }
  std::string name = "Given";
  // Neither path is a regular file: one does not exist and the other is the temporary folder
  // itself.
  EXPECT_EQ(IdentifyCIDResource(&name, t.At("missing")), CIDResourceKind::Neither);
  EXPECT_EQ(IdentifyCIDResource(&name, t.path), CIDResourceKind::Neither);
}

// Entries for poppler-data CMaps, with a comment line that starts exactly the second 4095-byte chunk
// and an entry that runs over the next boundary.
std::string DataFileFixture() {
  std::string text = "; the type manager's list\r\n";
  text += std::string("90ms-RKSJ-H>") + kPopplerJapan + "90ms-RKSJ-H\r\n";
  while (text.size() < 4095 - 40) text += "; padding " + std::string(20, '-') + "\r\n";
  // Padding lines are 32 characters long, so the loop above stops between 4055 and 4086. At least
  // 7 semicolons then fit before the CRLF, which brings the text to exactly 4095.
  text += std::string(4095 - text.size() - 2, ';') + "\r\n";
  text += "; this comment starts the second chunk\r\n";
  text += std::string("GBK-EUC-H>") + kPopplerGB + "GBK-EUC-H\n";
  while (text.size() < 2 * 4095 - 20) text += ";\n";
  // The filler stops at 8170 or 8171, and this entry is 61 characters long with its newline. The
  // boundary at 8190 therefore falls inside its path, after 19 or 20 characters.
  text += std::string("83pv-RKSJ-H>") + kPopplerJapan + "83pv-RKSJ-H\n";
  // This entry and the next two are well formed, so they do not end the reading, yet they add
  // nothing: a missing file, a relative path and a file without a marker.
  text += "NoSuchFile>/nonexistent/cmap\n";
  text += "relative>cmap/90ms-RKSJ-H\n";
  text += "NotAResource>/etc/hostname\n";
  return text;
}

TEST(CIDResources, TheDataFileFillsTheMapsAcrossChunks) {
  TempFolder t;
  FontPlaces places(t);
  std::string data = DataFileFixture();
  // These three assertions guard the fixture itself: if its lengths shifted, the test could pass
  // without an entry crossing a chunk boundary.
  ASSERT_EQ(data[4095], ';');
  ASSERT_LT(data.find("83pv"), 2 * 4095u);
  ASSERT_GT(data.find("83pv") + 60, 2 * 4095u);
  t.Write("config/qtmdata.dat", data);
  // The list has to exist, or the check answers true without comparing anything.
  t.Write("data/fonts/psres.upr", "PS-Resources-1.0\n.\n");
  // Nothing has been rebuilt yet, so no change values are stored to match.
  EXPECT_FALSE(CIDResourceMapIsCurrent());
  EXPECT_EQ(RebuildCIDResourceMap(), 0);
  EXPECT_EQ(Stored("CMaps", "90ms-RKSJ-H"), std::string(kPopplerJapan) + "90ms-RKSJ-H");
  EXPECT_EQ(Stored("CMaps", "GBK-EUC-H"), std::string(kPopplerGB) + "GBK-EUC-H");
  EXPECT_EQ(Stored("CMaps", "83pv-RKSJ-H"), std::string(kPopplerJapan) + "83pv-RKSJ-H");
  SettingsFile file(FontPaths().fontMapsFile);
  // Exactly three names: the entries at the end of the fixture left no trace.
  EXPECT_EQ(file.Keys("CMaps").size(), 3u);
  EXPECT_TRUE(file.Keys("CIDFonts").empty());
  EXPECT_TRUE(CIDResourceMapIsCurrent());
  EXPECT_EQ(FindCIDResourceFile("GBK-EUC-H", CIDResourceKind::CMap), std::string(kPopplerGB) + "GBK-EUC-H");
  // The two kinds have separate groups, so a CMap's name is unknown among the CIDFonts.
  EXPECT_EQ(FindCIDResourceFile("GBK-EUC-H", CIDResourceKind::CIDFont), "");
  int32_t owned = 1;
  char* path = FontFileLookup("90ms-RKSJ-H", "CMap", &owned);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, (std::string(kPopplerJapan) + "90ms-RKSJ-H").c_str());
}

TEST(CIDResources, AMalformedEntryEndsTheReading) {
  TempFolder t;
  FontPlaces places(t);
  // No resource list is written here; a direct rebuild does not ask for one, only the check does.
  t.Write("config/qtmdata.dat", std::string("90ms-RKSJ-H>") + kPopplerJapan + "90ms-RKSJ-H\nno separator here\n" +
                                    "GBK-EUC-H>" + kPopplerGB + "GBK-EUC-H\n");
  EXPECT_EQ(RebuildCIDResourceMap(), 0);
  EXPECT_NE(Stored("CMaps", "90ms-RKSJ-H"), "<absent>");
  // This entry is valid in itself; only its place after the line without '>' keeps it out.
  EXPECT_EQ(Stored("CMaps", "GBK-EUC-H"), "<absent>");
}

TEST(CIDResources, TheResourceFoldersRebuildTheMapAtTheNextStart) {
  TempFolder t;
  FontPlaces places(t);
  t.Write("config/qtmdata.dat", std::string("90ms-RKSJ-H>") + kPopplerJapan + "90ms-RKSJ-H\n");
  t.Write("data/fonts/psres.upr", "PS-Resources-1.0\n.\n");
  // The same CMap as in the data file, now also in a folder, to see which path is kept.
  t.Write("data/fonts/CMap/90ms-RKSJ-H", ReadHostFile(std::string(kPopplerJapan) + "90ms-RKSJ-H"));
  // The file name and the title differ on purpose: the map's key has to be Quor-CID, from the
  // title.
  t.Write("data/fonts/CIDFont/Test-CID", "%!PS-Adobe-3.0 Resource-CIDFont\n%%Title: (Quor-CID Adobe Japan1 0)\n");
  LoadFontLocations();
  // The data file's entry stays; the folder's own CIDFont comes in.
  EXPECT_EQ(Stored("CMaps", "90ms-RKSJ-H"), std::string(kPopplerJapan) + "90ms-RKSJ-H");
  EXPECT_EQ(Stored("CIDFonts", "Quor-CID"), t.At("data/fonts/CIDFont/Test-CID"));
  // The folder's copy is counted although its name was already taken by the data file's entry.
  EXPECT_EQ(Stored("CIDFontResources", "CMapResourceFileCount"), "1");
  EXPECT_TRUE(CIDResourceMapIsCurrent());

  // A file added to the CMap folder: not current, rebuilt at the next start.
  t.Write("data/fonts/CMap/Added-H", "%!PS-Adobe-3.0 Resource-CMap\n%%Title: (Added-H X 0)\n");
  // This call also removes the stored values, so the check made by the next LoadFontLocations
  // finds none and the rebuild still takes place.
  EXPECT_FALSE(CIDResourceMapIsCurrent());
  LoadFontLocations();
  EXPECT_EQ(Stored("CMaps", "Added-H"), t.At("data/fonts/CMap/Added-H"));
  EXPECT_EQ(Stored("CIDFontResources", "CMapResourceFileCount"), "2");
  EXPECT_TRUE(CIDResourceMapIsCurrent());

  // The data file changing size is seen too.
  t.Write("config/qtmdata.dat", std::string("90ms-RKSJ-H>") + kPopplerJapan + "90ms-RKSJ-H\n;\n");
  EXPECT_FALSE(CIDResourceMapIsCurrent());
  LoadFontLocations();

  // The data file going away is a change too; the maps keep what they had
  // and the folders still count.
  ::unlink(t.At("config/qtmdata.dat").c_str());
  EXPECT_FALSE(CIDResourceMapIsCurrent());
  // Gone because the failed check just above dropped the whole group, not because the data file is
  // missing.
  EXPECT_EQ(Stored("CIDFontResources", "QTMDataFileSizeLow"), "<absent>");
  EXPECT_EQ(RebuildCIDResourceMap(), 0);
  // A data file that cannot be opened is stored as "-1", which lets the check below match while it
  // stays away.
  EXPECT_EQ(Stored("CIDFontResources", "QTMDataFileSizeLow"), "-1");
  // A rebuild does not empty the maps first, so this entry outlives the data file that brought it.
  EXPECT_EQ(Stored("CMaps", "90ms-RKSJ-H"), std::string(kPopplerJapan) + "90ms-RKSJ-H");
  EXPECT_EQ(Stored("CMaps", "Added-H"), t.At("data/fonts/CMap/Added-H"));
  EXPECT_TRUE(CIDResourceMapIsCurrent());
}

// No data file, as in a default install: the CMap folders and their
// collection subfolders fill the map, the first folder's file of a name
// wins, and a subfolder's file added later is seen at the next start.
TEST(CIDResources, FoldersAndTheirSubfoldersServeWithoutADataFile) {
  TempFolder t;
  FontPlaces places(t);
  // The order decides: Identity-H exists in both folders, and the first one's file has to win.
  FontPaths().cmapFolders = {t.At("data/fonts/CMap"), t.At("system/cMap")};
  t.Write("data/fonts/psres.upr", "PS-Resources-1.0\n.\n");
  t.Write("data/fonts/CMap/Identity-H", "%!PS-Adobe-3.0 Resource-CMap\n%%Title: (Identity-H Own 0)\n");
  t.Write("system/cMap/Identity-H", ReadHostFile("/usr/share/poppler/cMap/Identity-H"));
  t.Write("system/cMap/Identity-V", ReadHostFile("/usr/share/poppler/cMap/Identity-V"));
  t.Write("system/cMap/Adobe-Japan1/90ms-RKSJ-H", ReadHostFile(std::string(kPopplerJapan) + "90ms-RKSJ-H"));
  // Two levels below the searched folder, one more than the search goes down.
  t.Write("system/cMap/Adobe-Japan1/Deeper/Too-Deep-H", "%!PS-Adobe-3.0 Resource-CMap\n%%Title: (Too-Deep-H)\n");
  t.Write("system/cMap/Adobe-Japan1/notes.txt", "not a resource\n");
  EXPECT_FALSE(CIDResourceMapIsCurrent());
  LoadFontLocations();
  EXPECT_EQ(Stored("CMaps", "Identity-H"), t.At("data/fonts/CMap/Identity-H"));
  EXPECT_EQ(Stored("CMaps", "Identity-V"), t.At("system/cMap/Identity-V"));
  EXPECT_EQ(Stored("CMaps", "90ms-RKSJ-H"), t.At("system/cMap/Adobe-Japan1/90ms-RKSJ-H"));
  EXPECT_EQ(Stored("CMaps", "Too-Deep-H"), "<absent>");
  // The five are both Identity-H files, Identity-V, 90ms-RKSJ-H and notes.txt. The last is no
  // resource but still counts; Too-Deep-H is not listed at all.
  EXPECT_EQ(Stored("CIDFontResources", "CMapResourceFileCount"), "5");
  EXPECT_TRUE(CIDResourceMapIsCurrent());
  int32_t owned = 1;
  char* path = FontFileLookup("90ms-RKSJ-H", "CMap", &owned);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), t.At("system/cMap/Adobe-Japan1/90ms-RKSJ-H"));

  // Creates a new subfolder as well, so the change is noticed through a folder that did not exist
  // at the last rebuild.
  t.Write("system/cMap/Adobe-GB1/GBK-EUC-H", ReadHostFile(std::string(kPopplerGB) + "GBK-EUC-H"));
  EXPECT_FALSE(CIDResourceMapIsCurrent());
  LoadFontLocations();
  EXPECT_EQ(Stored("CMaps", "GBK-EUC-H"), t.At("system/cMap/Adobe-GB1/GBK-EUC-H"));
}

TEST(CIDResources, WithoutAResourceListNothingIsChecked) {
  TempFolder t;
  FontPlaces places(t);
  t.Write("config/qtmdata.dat", std::string("90ms-RKSJ-H>") + kPopplerJapan + "90ms-RKSJ-H\n");
  t.Write("data/fonts/CMap/Added-H", "%!PS-Adobe-3.0 Resource-CMap\n%%Title: (Added-H X 0)\n");
  // True although a data file and a CMap are waiting and no change values are stored: psres.upr is
  // missing, and that is asked first.
  EXPECT_TRUE(CIDResourceMapIsCurrent());
  SetFontFolderTable({});
  SaveFontFolderList({t.At("nofonts")});
  LoadFontLocations();
  EXPECT_EQ(Stored("CMaps", "90ms-RKSJ-H"), "<absent>");
  // A rebuild would have stored this value with or without a data file, so its absence shows that
  // none ran.
  EXPECT_EQ(Stored("CIDFontResources", "QTMDataFileSizeLow"), "<absent>");
}

}  // namespace
