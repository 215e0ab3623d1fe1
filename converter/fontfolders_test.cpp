// Font folders: the name maps built from .pfb headers, their rebuilds, the stored list and the lookup.
#include "converter/fontfolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "converter/fontfixture.h"
#include "converter/fontlookup.h"
#include "converter/fontmaps.h"
#include "converter/shell.h"

namespace {

// These tests write small .pfb files into a temporary folder, store a folder list and let
// LoadFontLocations turn it into the table and the per-folder maps. Results are checked from
// several sides: the map file read back from disk, the file counts in the in-memory table, and the
// lookup and enumeration that work from the maps. The table is shared by the whole process, so the
// order is the same throughout: create the files, save the list, load, then check.
std::string MapOf(const std::string& folder, const std::string& name) {
  std::string v;
  // A fresh reader: what the file holds, not what this process keeps.
  SettingsFile file(FontPaths().fontMapsFile);
  // A key that is missing gives its own text, so a failed check can tell it from a key stored with
  // an empty value.
  return file.Get(folder, name, &v) ? v : "<absent>";
}

// A count of -1 after a load means the folder's map was still good and its files were not counted,
// so this number tells whether a rebuild took place.
int32_t FileCountOf(int32_t index) { return FontFolders().entries[static_cast<size_t>(index)].fileCount; }

// Three URW fonts, NimbusRoman-Regular under the name x1.pfb.
void CopyThreeURWFonts(const TempFolder& t, const std::string& folder) {
  t.MakeFolder(folder);
  // The file name differs from the font name here, so the entry "NimbusRoman-Regular" to "x1" can
  // only come from reading the font's header.
  t.Write(folder + "/x1.pfb", URWPfb("NimbusRoman-Regular.pfb"));
  t.Write(folder + "/NimbusSans-Bold.pfb", URWPfb("NimbusSans-Bold.pfb"));
  t.Write(folder + "/NimbusMonoPS-Regular.pfb", URWPfb("NimbusMonoPS-Regular.pfb"));
}

TEST(FontFolders, MapsNamesToStemsAndRebuildsOnlyWhenFilesChange) {
  TempFolder t;
  FontPlaces places(t);
  CopyThreeURWFonts(t, "urw");
  t.MakeFolder("empty");
  SaveFontFolderList({t.At("urw"), t.At("empty")});
  // The load takes the folders from the stored list, which is why the list is saved before it.
  LoadFontLocations();
  ASSERT_EQ(FontFolders().count, 2);
  EXPECT_EQ(MapOf(t.At("urw"), "NimbusRoman-Regular"), "x1");
  EXPECT_EQ(MapOf(t.At("urw"), "NimbusSans-Bold"), "NimbusSans-Bold");
  EXPECT_EQ(MapOf(t.At("urw"), "NimbusMonoPS-Regular"), "NimbusMonoPS-Regular");
  EXPECT_EQ(FileCountOf(0), 3);  // rebuilt: counted
  // An empty folder is counted too: 0 means counted and nothing found, unlike -1.
  EXPECT_EQ(FileCountOf(1), 0);

  // Nothing changed: the map stays; the folder with no fonts is rebuilt again.
  LoadFontLocations();
  // The second load fills the table with fresh entries, so the 3 of the first load is gone and -1
  // shows that this folder was not counted again.
  EXPECT_EQ(FileCountOf(0), -1);
  EXPECT_EQ(FileCountOf(1), 0);

  // A renamed file changes the checksum: rebuilt at the next start.
  ASSERT_EQ(::rename(t.At("urw/x1.pfb").c_str(), t.At("urw/x2.pfb").c_str()), 0);
  LoadFontLocations();
  // The folder held three files before the rename as well, so comparing the number of files would
  // not be enough to notice the change.
  EXPECT_EQ(FileCountOf(0), 3);
  EXPECT_EQ(MapOf(t.At("urw"), "NimbusRoman-Regular"), "x2");
  EXPECT_EQ(FindFontOutlineFile("NimbusRoman-Regular"), t.At("urw/x2.pfb"));
  // Names are case-sensitive.
  EXPECT_EQ(FindFontOutlineFile("nimbusroman-regular"), "");
}

TEST(FontFolders, FontNamesFromTheHeaderAndTheNameLine) {
  TempFolder t;
  // Two different halves show which part of a long name is kept: cut to 40 characters it is 30
  // times A and 10 times B.
  const std::string name60 = std::string(30, 'A') + std::string(30, 'B');
  // The accepted rows between them use LF, CR LF and CR line ends, and both header forms. Each
  // refused row lacks one thing: the header, the name line, the name on that line, or enough
  // bytes.
  const struct {
    const char* what;
    std::string bytes;
    bool found;
    std::string name;
  } cases[] = {
      {"published header", MakePfb("%!PS-AdobeFont-1.0: Times-Roman 001\n/FontName /Times-Roman def\n"), true,
       "Times-Roman"},
      {"FontType1 header", MakePfb("%!FontType1-1.0: X\r\n/FontName /Xyz-Bold def\r\n"), true, "Xyz-Bold"},
      {"lines ending in CR", MakePfb("%!PS-AdobeFont-1.0: X\r/FullName (X) def\r/FontName /CrName def\r"), true,
       "CrName"},
      {"no Type 1 header", MakePfb("%!PS-Adobe-3.0 Resource-Font\n/FontName /Times-Roman def\n"), false, ""},
      {"no name line", MakePfb("%!PS-AdobeFont-1.0: X\n/FullName (X) def\n"), false, ""},
      {"name line too short", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName\n"), false, ""},
      {"60 characters", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /" + name60 + " def\n"), true,
       name60.substr(0, 40)},
      {"too short for a header", std::string("\x80\x01\x05\x00", 4), false, ""},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file, so nothing of the row before is left when the name is
    // read.
    t.Write("f.pfb", c.bytes);
    std::string name = "unchanged";
    EXPECT_EQ(ReadType1FontName(t.At("f.pfb"), &name), c.found) << c.what;
    // When no name is found only the return value counts; what the string then holds is left open.
    if (c.found) {
      EXPECT_EQ(name, c.name) << c.what;
    }
  }
  std::string name;
  EXPECT_FALSE(ReadType1FontName(t.At("missing.pfb"), &name));
}

TEST(FontFolders, SkipsFilesWithoutAHeaderAndKeepsTheNextEntry) {
  TempFolder t;
  FontPlaces places(t);
  // The cut at 40 characters falls exactly between the L and the X part, so the map key must be 40
  // times L with no X in it.
  const std::string name60 = std::string(40, 'L') + std::string(20, 'X');
  t.Write("f/a.pfb", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /" + name60 + " def\n"));
  t.Write("f/b.PFB", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /Next-Font def\n"));
  t.Write("f/c.pfb", MakePfb("%!PS-Adobe-3.0\n/FontName /NotAFont def\n"));
  t.Write("f/d.pfb", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /Times-Roman def\n"));
  t.Write("f/e.txt", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /NotPfb def\n"));
  SaveFontFolderList({t.At("f")});
  LoadFontLocations();
  EXPECT_EQ(MapOf(t.At("f"), std::string(40, 'L')), "a");
  // The value is the stem without its extension, and a file ending in upper-case .PFB is taken
  // like the others.
  EXPECT_EQ(MapOf(t.At("f"), "Next-Font"), "b");
  EXPECT_EQ(MapOf(t.At("f"), "Times-Roman"), "d");
  EXPECT_EQ(MapOf(t.At("f"), "NotAFont"), "<absent>");
  EXPECT_EQ(MapOf(t.At("f"), "NotPfb"), "<absent>");
  // The count covers a.pfb, b.PFB, c.pfb and d.pfb. The file without a Type 1 header is counted
  // although it gives no map entry; e.txt is not counted.
  EXPECT_EQ(FileCountOf(0), 4);
  // ".PFB" on disk: the lookup gives the file as it is named there.
  EXPECT_EQ(FindFontOutlineFile("Next-Font"), t.At("f/b.PFB"));
}

// Without a stored list the default one is used; it is not stored (no setting changed).
TEST(FontFolders, TheDefaultListStandsWithoutBeingStored) {
  const struct {
    const char* what;
    bool systemFolder;
    int32_t count;
  } cases[] = {{"system folder present", true, 2}, {"no system folder", false, 1}};
  for (const auto& c : cases) {
    TempFolder t;
    FontPlaces places(t);
    // The folder has to exist before the load, since its presence then decides whether the default
    // list has one entry or two.
    if (c.systemFolder) t.MakeFolder("system");
    LoadFontLocations();
    FontFolderList list = FontFolderTableList();
    // This must hold before list[0] and list[1] are read, so it ends the test instead of letting
    // it index past the end.
    ASSERT_EQ(static_cast<int32_t>(list.size()), c.count) << c.what;
    EXPECT_EQ(list[0], t.At("data/fonts")) << c.what;
    if (c.count == 2) {
      EXPECT_EQ(list[1], t.At("system")) << c.what;
    }
    // The table has folders while the stored list is still empty: the defaults live in memory
    // only.
    EXPECT_TRUE(ReadFontFolderList().empty()) << c.what;
    EXPECT_FALSE(IsRegularFile(Paths().settingsFile)) << c.what;
  }
}

TEST(FontFolders, StoredListDropsEmptyPathsAndStopsAtAHundred) {
  TempFolder t;
  FontPlaces places(t);
  // The empty path sits between two real ones, so dropping it must move "b" from index 2 to index
  // 1.
  FontFolderList list = {t.At("a"), "", t.At("b")};
  for (int i = 0; i < 120; ++i) list.push_back(t.At("n" + std::to_string(i)));
  SaveFontFolderList(list);
  // Of the 123 paths the first 100 are stored: a, the empty one, b, and n0 to n96. The empty path
  // still takes a place here.
  EXPECT_EQ(ReadFontFolderList().size(), 100u);
  // A count that the stored text does not hold gives what is there.
  WriteRegInt("FontFolderOptions", "FontFoldersListLength", 2000000000);
  EXPECT_EQ(ReadFontFolderList().size(), 100u);
  // Saving again puts a true length back in place of the huge one before the table is built.
  SaveFontFolderList(list);
  LoadFontLocations();
  // The table leaves out the empty path, so the 100 stored paths give 99 entries.
  ASSERT_EQ(FontFolders().count, 99);
  EXPECT_EQ(FontFolders().entries[1].path, t.At("b"));
}

TEST(FontFolders, CheckFontFolderExplainsRefusals) {
  TempFolder t;
  FontPlaces places(t);
  t.MakeFolder("here");
  const FontFolderList list = {t.At("here")};
  // An empty path is refused without a message even when messages are on. The last row is accepted
  // because the folder exists and differs from the one in the list.
  const struct {
    std::string path;
    bool withMessages;
    bool accepted;
    std::string message;
  } cases[] = {
      {"", true, false, ""},
      {t.At("here"), true, false, "The folder " + t.At("here") + " is already in the list."},
      {t.At("gone"), true, false, "Folder " + t.At("gone") + " does not exist."},
      {t.At("gone"), false, false, ""},
      {t.path, true, true, ""},
  };
  for (const auto& c : cases) {
    // The view collects messages across calls, so it is emptied for each row.
    places.view.infos.clear();
    EXPECT_EQ(CheckFontFolder(c.withMessages, c.path, list), c.accepted) << c.path;
    if (c.message.empty())
      EXPECT_TRUE(places.view.infos.empty()) << c.path;
    else
      EXPECT_EQ(places.view.infos, std::vector<std::string>{c.message}) << c.path;
  }
}

TEST(FontFolders, LookupTakesTheFirstFolderAndKeepsItsBuffer) {
  TempFolder t;
  FontPlaces places(t);
  const std::string font = "%!PS-AdobeFont-1.0: X\n/FontName /Same-Font def\n";
  t.Write("one/first.pfb", MakePfb(font));
  t.Write("two/second.pfb", MakePfb(font));
  t.Write("two/only.pfb", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /Only-Two def\n"));
  SaveFontFolderList({t.At("one"), t.At("two")});
  LoadFontLocations();
  // Starting from 1 shows that the lookup itself sets this to 0, which tells the caller that the
  // returned text is not its own to free.
  int32_t owned = 1;
  char* path = FontFileLookup("Same-Font", "FontOutline", &owned);
  EXPECT_EQ(owned, 0);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, t.At("one/first.pfb").c_str());
  // The static buffer serves the next call.
  EXPECT_EQ(FontFileLookup("Only-Two", "FontOutline", &owned), path);
  // The pointer from the first call now reads as the second path, so a caller that needs a path
  // for longer must copy it before the next lookup.
  EXPECT_STREQ(path, t.At("two/only.pfb").c_str());
  // A file removed since the map was built: no file.
  ASSERT_EQ(::unlink(t.At("two/only.pfb").c_str()), 0);
  // The map still holds the entry; the lookup returns null because it checks that the file is
  // there.
  EXPECT_EQ(FontFileLookup("Only-Two", "FontOutline", &owned), nullptr);
  // "Font" gives no file here although the enumerator accepts it: the lookup serves outlines under
  // "FontOutline" only.
  const struct {
    const char* name;
    const char* category;
  } none[] = {{"Missing", "FontOutline"}, {"Same-Font", "Font"}, {"Same-Font", "Encoding"},
              {"Same-Font", "CMap"},      {"Same-Font", nullptr}};
  for (const auto& c : none) {
    owned = 1;
    EXPECT_EQ(FontFileLookup(c.name, c.category, &owned), nullptr) << c.name << " " << (c.category ? c.category : "");
    EXPECT_EQ(owned, 0);
  }
}

// What Visit collects, passed to it through the enumerator's data pointer. A stopAt of 0 lets the
// listing run to its end.
struct Visited {
  std::vector<std::string> names;
  size_t stopAt = 0;
};
int32_t Visit(const char* name, void* data) {
  auto* v = static_cast<Visited*>(data);
  v->names.push_back(name);
  // Any nonzero value ends the listing; 7 is easy to recognise when the enumerator hands it back.
  return v->stopAt != 0 && v->names.size() == v->stopAt ? 7 : 0;
}

TEST(FontFolders, EnumeratorListsEveryFolderForTheStarPatternOnly) {
  TempFolder t;
  FontPlaces places(t);
  t.Write("one/a.pfb", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /Alpha-One def\n"));
  t.Write("two/b.pfb", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /Beta-Two def\n"));
  t.MakeFolder("empty");
  // The empty folder stands between the other two, so the listing has to go on past a folder
  // without names.
  SaveFontFolderList({t.At("one"), t.At("empty"), t.At("two")});
  LoadFontLocations();
  // The enumerator puts this text in front of each name, so the expected names below carry it.
  const char* prefix = "%genericresource%Font/";
  const struct {
    const char* what;
    const char* pattern;
    const char* category;
    const char* device;
    std::vector<std::string> names;
  } cases[] = {
      {"fonts", "*", "FontOutline", "%genericresource%", {"%genericresource%Font/Alpha-One", "%genericresource%Font/Beta-Two"}},
      {"Font too", "*", "Font", "%genericresource%", {"%genericresource%Font/Alpha-One", "%genericresource%Font/Beta-Two"}},
      {"other pattern", "Alpha*", "FontOutline", "%genericresource%", {}},
      {"no device", "*", "FontOutline", nullptr, {}},
      {"other device", "*", "FontOutline", "%os%", {}},
      {"other category", "*", "Encoding", "%genericresource%", {}},
  };
  for (const auto& c : cases) {
    // A new collector for each row keeps the names of one case out of the next.
    Visited v;
    EXPECT_EQ(FontFileEnumerator(c.pattern, c.category, c.device, prefix, Visit, &v), 0) << c.what;
    EXPECT_EQ(v.names, c.names) << c.what;
  }
  // A visit that asks to stop ends the listing with its value.
  Visited v;
  v.stopAt = 1;
  EXPECT_EQ(FontFileEnumerator("*", "FontOutline", "%genericresource%", prefix, Visit, &v), 7);
  // Two names were there to list, so a single one shows that the stop also ends the loop over
  // folders.
  EXPECT_EQ(v.names.size(), 1u);
}

}  // namespace
