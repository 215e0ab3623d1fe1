// The Font Locations model and the collection CD found among fake mounts.
#include "converter/fontlocations.h"

#include <gtest/gtest.h>

#include "converter/fontcd.h"
#include "converter/fontfixture.h"
#include "converter/fontlookup.h"
#include "converter/fontmaps.h"
#include "converter/shell.h"
#include "interp/memory/caches.h"
#include "interp/memory/params.h"
#include "interp/stream/devices.h"
#include "interp/stream/stream.h"
#include "tests/filetest.h"
#include "tests/memtest.h"

namespace {

// These tests drive the dialog model without a window: they load a stored folder list, add, remove
// and confirm through FontLocationsModel, then check the table, the stored list, the map file and
// what a job may read. Messages and questions are collected by the test view in FontPlaces, which
// also supplies the answer. The CD tests put a written mount table in place of the system's, with
// plain folders playing the discs.
bool HasGroup(const std::string& group) {
  SettingsFile file(FontPaths().fontMapsFile);
  return !file.Keys(group).empty();
}

// The path of the mount table is shared by the process. The destructor puts the system's one back,
// even when a failed assertion leaves the test early.
struct MountTable {
  explicit MountTable(const std::string& path) { SetMountTableFile(path); }
  ~MountTable() { SetMountTableFile("/proc/self/mounts"); }
};

TEST(FontLocations, AddRemoveOkAndCancel) {
  TempFolder t;
  FontPlaces places(t);
  const std::string font = "%!PS-AdobeFont-1.0: X\n/FontName /Kept-Font def\n";
  t.Write("one/k.pfb", MakePfb(font));
  t.Write("two/k.pfb", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /Two-Font def\n"));
  t.MakeFolder("three");
  SaveFontFolderList({t.At("one"), t.At("two")});
  // With the setting off and no Shift, the model's constructor does not look for a CD, so the list
  // holds the stored folders only.
  Prefs().lookForFontCDs = 0;
  LoadFontLocations();
  ASSERT_TRUE(HasGroup(t.At("one")));

  {
    FontLocationsModel dialog;
    EXPECT_EQ(dialog.Folders(), (FontFolderList{t.At("one"), t.At("two")}));
    EXPECT_TRUE(dialog.ShowsFolderPicture(0));
    EXPECT_TRUE(dialog.Add(t.At("three")));
    EXPECT_EQ(FontPaths().chooserFolder, t.At("three"));
    // The second add of the same folder: string 61 with the path.
    EXPECT_FALSE(dialog.Add(t.At("three")));
    EXPECT_EQ(places.view.infos, std::vector<std::string>{"The folder " + t.At("three") + " is already in the list."});
    // A new model has selection -1, so nothing can be removed before Select.
    EXPECT_FALSE(dialog.CanRemove());
    dialog.Select(0);
    dialog.Remove();
    // The index stays at 0 and now stands for the folder that moved up from place 1.
    EXPECT_EQ(dialog.Selection(), 0);
    dialog.Cancel();
  }
  // Cancel: the table, the list and the map stay.
  EXPECT_EQ(FontFolderTableList(), (FontFolderList{t.At("one"), t.At("two")}));
  // Remove only notes the folder; its map group is deleted in Ok, which was not called.
  EXPECT_TRUE(HasGroup(t.At("one")));
  EXPECT_EQ(ReadFontFolderList().size(), 2u);

  {
    FontLocationsModel dialog;
    dialog.Select(1);
    dialog.Remove();  // the last one: the selection moves up
    EXPECT_EQ(dialog.Selection(), 0);
    dialog.Select(0);
    dialog.Remove();
    // With the last folder gone the selection becomes -1.
    EXPECT_FALSE(dialog.CanRemove());
    EXPECT_TRUE(dialog.Add(t.At("three")));
    dialog.Ok();
  }
  EXPECT_FALSE(HasGroup(t.At("one")));
  EXPECT_FALSE(HasGroup(t.At("two")));
  EXPECT_EQ(FontFolderTableList(), FontFolderList{t.At("three")});
  EXPECT_EQ(ReadFontFolderList(), FontFolderList{t.At("three")});
  // The font file is still on disk; the lookup fails because its folder has left the table and its
  // map is gone.
  EXPECT_EQ(FindFontOutlineFile("Kept-Font"), "");
}

// Whether a job may read the file through the host device.
bool JobMayRead(const std::string& path) {
  // A result of 0 means the device lets the name be read. The device must have been started first.
  return OSDevice()->procs->ValidateName(OSDevice(), path.c_str(), kFileOpRead) == 0;
}

TEST(FontLocations, OkSetsTheFoldersJobsMayReadAgain) {
  TempFolder t;
  FontPlaces places(t);
  StartTestMemory();
  ResetNamedCaches();
  ResetParamSets();
  ResetStreams();
  StartOSDevice(t.At("jobtemp"));
  t.Write("old/a.pfb", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /Old-Font def\n"));
  t.Write("new/b.pfb", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /New-Font def\n"));
  t.Write("resources/r", "");
  t.Write("cmaps/Quor-H", "%!PS-Adobe-3.0 Resource-CMap\n%%Title: (Quor-H X 0)\n");
  // This entry puts the CMap into the CID map, and through it the folder "cmaps" becomes readable.
  t.Write("config/qtmdata.dat", "Quor-H>" + t.At("cmaps/Quor-H") + "\n");
  t.Write("data/fonts/psres.upr", "PS-Resources-1.0\n.\n");
  SaveFontFolderList({t.At("old")});
  Prefs().lookForFontCDs = 0;
  LoadFontLocations();
  const std::string resources = t.At("resources");
  const char* texts[] = {resources.c_str()};
  // The list only points at the text of resources. InstallFontFileHooks copies it, which lets a
  // later Ok add the same folder again.
  DirectoryList base{1, texts};
  // Installing the hooks also sets the readable folders from the table and maps, so it comes after
  // the load.
  InstallFontFileHooks(&base);
  EXPECT_TRUE(JobMayRead(t.At("old/a.pfb")));
  EXPECT_TRUE(JobMayRead(t.At("resources/r")));
  EXPECT_TRUE(JobMayRead(t.At("cmaps/Quor-H")));
  EXPECT_FALSE(JobMayRead(t.At("new/b.pfb")));
  FontLocationsModel dialog;
  dialog.Select(0);
  dialog.Remove();
  ASSERT_TRUE(dialog.Add(t.At("new")));
  dialog.Ok();
  // Ok replaces the whole set of readable folders, so the removed one drops out while the resource
  // and CMap folders stay.
  EXPECT_FALSE(JobMayRead(t.At("old/a.pfb")));
  EXPECT_TRUE(JobMayRead(t.At("new/b.pfb")));
  EXPECT_TRUE(JobMayRead(t.At("resources/r")));
  EXPECT_TRUE(JobMayRead(t.At("cmaps/Quor-H")));
  // Only the folder of the CMap itself is opened, not that of the data file naming it.
  EXPECT_FALSE(JobMayRead(t.At("config/qtmdata.dat")));
  // The hooks belong to the whole process and are taken out for the tests that follow.
  SetFontFileLookup(nullptr);
  SetFontFileEnumerator(nullptr);
}

TEST(FontLocations, AListOfAHundredTakesNoMore) {
  TempFolder t;
  FontPlaces places(t);
  FontFolderList list;
  for (int i = 0; i < 100; ++i) {
    t.MakeFolder("f" + std::to_string(i));
    list.push_back(t.At("f" + std::to_string(i)));
  }
  SaveFontFolderList(list);
  Prefs().lookForFontCDs = 0;
  LoadFontLocations();
  FontLocationsModel dialog;
  EXPECT_FALSE(dialog.CanAdd());
  // The path exists and is not in the list, so only the limit of 100 can refuse it.
  EXPECT_FALSE(dialog.Add(t.path));
  EXPECT_EQ(dialog.Folders().size(), 100u);
}

TEST(FontLocations, CDMountsAreTheIso9660AndUdfOnes) {
  TempFolder t;
  // The table writes a space in a path as \040, which must come back as "/media/cd one". The line
  // with too few fields is passed over.
  t.Write("mounts",
          "/dev/sda1 / ext4 rw 0 0\n"
          "/dev/sr0 /media/cd\\040one iso9660 ro 0 0\n"
          "proc /proc proc rw 0 0\n"
          "/dev/sr1 /media/dvd udf ro 0 0\n"
          "short line\n");
  MountTable table(t.At("mounts"));
  EXPECT_EQ(CDMountPoints(), (std::vector<std::string>{"/media/cd one", "/media/dvd"}));
}

// The other members are built from t, so it must stay first.
struct CDFixture {
  TempFolder t;
  FontPlaces places{t};
  MountTable table{t.At("mounts")};
  explicit CDFixture(int alphaFolders) {
    // Both discs have an "alpha" folder but only "cd" has the collection, so finding the right one
    // takes more than that name.
    t.Write("mounts", "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 " + t.At("plain") + " iso9660 ro 0 0\n/dev/sr1 " +
                          t.At("cd") + " iso9660 ro 0 0\n");
    t.MakeFolder("plain/alpha");  // a CD without the collection
    t.Write("cd/alpha/_symbol_/s.pfb", MakePfb("%!PS-AdobeFont-1.0: X\n/FontName /Symbol-CD def\n"));
    // Numbers from 100 up all have three digits, so order by name is also order by number.
    for (int i = 0; i < alphaFolders; ++i) t.MakeFolder("cd/alpha/f" + std::to_string(100 + i));
    t.Write("cd/alpha/readme.txt", "not a folder");
    t.MakeFolder("cd/dunmarsh");
    t.MakeFolder("mine");
    SaveFontFolderList({t.At("mine")});
  }
};

TEST(FontLocations, ShiftLooksForTheCDEvenWhenTheSettingIsOff) {
  CDFixture f(3);
  f.places.view.answer = true;
  Prefs().lookForFontCDs = 0;
  LoadFontLocations();
  {
    FontLocationsModel quiet;
    EXPECT_TRUE(f.places.view.questions.empty());
    EXPECT_FALSE(quiet.Changed());
  }
  FontLocationsModel dialog(/*shiftHeld=*/true);
  ASSERT_EQ(f.places.view.questions.size(), 1u);
  EXPECT_NE(f.places.view.questions[0].find("on drive " + f.t.At("cd") + "."), std::string::npos);
  EXPECT_TRUE(dialog.Changed());
  // The user's own folder stays first, then come the folders under alpha, and dunmarsh last.
  EXPECT_EQ(dialog.Folders(), (FontFolderList{f.t.At("mine"), f.t.At("cd/alpha/_symbol_"), f.t.At("cd/alpha/f100"),
                                               f.t.At("cd/alpha/f101"), f.t.At("cd/alpha/f102"),
                                               f.t.At("cd/dunmarsh")}));
  // A file among the folders was refused with its message.
  EXPECT_EQ(f.places.view.infos, std::vector<std::string>{"Folder " + f.t.At("cd/alpha/readme.txt") + " does not exist."});
  dialog.Ok();
  EXPECT_EQ(FindFontOutlineFile("Symbol-CD"), f.t.At("cd/alpha/_symbol_/s.pfb"));
}

TEST(FontLocations, TheQuestionComesOnceAndNoWindowAnswersNo) {
  CDFixture f(1);
  Prefs().lookForFontCDs = 1;
  LoadFontLocations();
  FontLocationsModel dialog;  // the test view answers No, as the headless one does
  EXPECT_EQ(f.places.view.questions.size(), 1u);
  EXPECT_FALSE(dialog.Changed());
  EXPECT_EQ(dialog.Folders(), FontFolderList{f.t.At("mine")});
  // The answer No turns the setting off in memory and in the stored preferences, so the next
  // dialog does not ask.
  EXPECT_EQ(Prefs().lookForFontCDs, 0);
  // Starting from 1 keeps a value that was never read from passing as the expected 0.
  int32_t stored = 1;
  ReadRegInt("Preferences", "LookForFontCDs", &stored);
  EXPECT_EQ(stored, 0);
  FontLocationsModel again;
  EXPECT_EQ(f.places.view.questions.size(), 1u);
}

TEST(FontLocations, TheCDOffersAtMostAHundredFolders) {
  CDFixture f(120);
  f.places.view.answer = true;
  LoadFontLocations();
  FontLocationsModel dialog(true);
  ASSERT_EQ(dialog.Folders().size(), 100u);
  EXPECT_EQ(dialog.Folders()[1], f.t.At("cd/alpha/_symbol_"));
  // The user's folder and _symbol_ take places 0 and 1, which leaves 98 for f100 to f197. The
  // other folders, dunmarsh included, find no room.
  EXPECT_EQ(dialog.Folders()[99], f.t.At("cd/alpha/f197"));
}

}  // namespace
