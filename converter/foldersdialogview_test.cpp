// The Watched Folders dialog and its alert driven through their controls.
#include "converter/foldersdialogview.h"

#include <gtest/gtest.h>

#include "converter/shell.h"
#include "converter/watchfolders.h"
#include "converter/windowtestview.h"
#include "converter/watchfixture.h"
#include "tests/tempdir.h"

namespace {

using FoldersDialog = WatchedFoldersFixture<WindowView>;

// The script plays the user while RunWatchedFoldersDialog runs; the checks after the call look at
// what OK left in the settings and on disk.
TEST_F(FoldersDialog, AddThroughTheChooserRemoveAndOk) {
  t.MakeFolder("kept/in");
  t.MakeFolder("kept/out");
  t.Write("own/dprefs", "");
  t.MakeFolder("new");
  // One folder of each kind: "kept" has in and out folders, "own" has a dprefs and so its own
  // options, and "gone" is not on disk.
  WatchedFolders().folders = {t.At("kept"), t.At("own"), t.At("gone")};
  WatchedFolders().interval = 20;
  // The chosen "new/in" does not exist, only its parent does, and the parent is what the list
  // should gain.
  view.answers = {t.At("new/in")};
  view.script = [&](MemoryDialog& d) {
    EXPECT_EQ(d.Text(kWfInterval), "20");
    EXPECT_TRUE(d.Checked(kWfMoved));
    EXPECT_FALSE(d.Checked(kWfDeleted));
    EXPECT_EQ(d.Items(kWfList), (std::vector<std::string>{IconRow(kWatchedIcon, AbbreviatePath(t.At("kept"))),
                                                         IconRow(kChangedIcon, AbbreviatePath(t.At("own"))),
                                                         IconRow("", AbbreviatePath(t.At("gone")))}));
    EXPECT_FALSE(d.Enabled(kWfRemove));
    // Only digits stay in the interval, at most five.
    d.Type(kWfInterval, "3x0");
    EXPECT_EQ(d.Text(kWfInterval), "30");
    // Leaving the field sends the focus-lost event, which makes the model take the number.
    d.Leave(kWfInterval);
    d.Click(kWfDeleted);
    // Add: an "in" folder stands for its parent.
    d.Click(kWfAdd);
    ASSERT_EQ(view.choosers.size(), 1u);
    EXPECT_TRUE(view.choosers[0].dialogFlag);
    ASSERT_EQ(d.Items(kWfList).size(), 4u);
    EXPECT_EQ(d.Items(kWfList)[3], IconRow(kWatchedIcon, AbbreviatePath(t.At("new"))));
    // The missing folder: removable, no options to edit.
    d.ChooseItem(kWfList, 2);
    EXPECT_TRUE(d.Enabled(kWfRemove));
    EXPECT_FALSE(d.Enabled(kWfEditOptions));
    EXPECT_FALSE(d.Enabled(kWfClearOptions));
    d.Click(kWfRemove);
    EXPECT_EQ(d.Items(kWfList).size(), 3u);
    // The folder with its own options: cleared, and its picture follows.
    d.ChooseItem(kWfList, 1);
    EXPECT_TRUE(d.Enabled(kWfClearOptions));
    d.Click(kWfClearOptions);
    EXPECT_EQ(d.Items(kWfList)[1], IconRow(kWatchedIcon, AbbreviatePath(t.At("own"))));
    d.Click(kWfOk);
  };
  EXPECT_EQ(RunWatchedFoldersDialog(), kDialogOk);
  EXPECT_EQ(view.dialogCaption, "Quorinth Vapriller - Watched Folders Options");
  // Three folders, one added and one removed leave three, with the new one at the end.
  EXPECT_EQ(WatchedFolders().folders, (std::vector<std::string>{t.At("kept"), t.At("own"), t.At("new")}));
  EXPECT_EQ(WatchedFolders().interval, 30);
  EXPECT_EQ(WatchedFolders().deletePostScript, 1);
  // After OK the added folder has its out folder, and the cleared options of "own" have taken its
  // dprefs with them.
  EXPECT_TRUE(t.Exists("new/out"));
  EXPECT_FALSE(t.Exists("own/dprefs"));
  EXPECT_NE(t.Read("config/quorvapr.conf").find("WatchedFoldersListLength=3"), std::string::npos)
      << t.Read("config/quorvapr.conf");
}

TEST_F(FoldersDialog, CancelKeepsEverythingAndAHundredFoldersDisableAdd) {
  // Filling to the limit and dropping one leaves exactly one free place.
  for (int i = 0; i < kMostWatchedFolders; ++i) WatchedFolders().folders.push_back(t.At("f" + std::to_string(i)));
  WatchedFolders().folders.pop_back();
  view.answers = {t.At("last"), t.At("extra")};
  t.MakeFolder("last");
  t.MakeFolder("extra");
  view.script = [&](MemoryDialog& d) {
    EXPECT_TRUE(d.Enabled(kWfAdd));
    d.Click(kWfAdd);  // the hundredth
    EXPECT_EQ(d.Items(kWfList).size(), 100u);
    EXPECT_FALSE(d.Enabled(kWfAdd));
    // The second click must open no chooser, so the answer "extra" stays unused and the count of
    // choosers stays at one.
    d.Click(kWfAdd);
    EXPECT_EQ(view.choosers.size(), 1u);
    d.Close();
  };
  EXPECT_EQ(RunWatchedFoldersDialog(), kDialogCancel);
  // The hundredth folder lived in the dialog's model alone, so cancelling leaves the 99 from
  // before and writes no settings file.
  EXPECT_EQ(WatchedFolders().Count(), 99);
  EXPECT_FALSE(t.Exists("config/quorvapr.conf"));
}

// Two scripts, one for each dialog: the second runs inside the first one's click on Edit Options,
// because the job options dialog opens on top of the folder list.
TEST_F(FoldersDialog, EditOptionsKeepsTheFolderOptionsUntilOk) {
  t.MakeFolder("kept/in");
  t.MakeFolder("kept/out");
  WatchedFolders().folders = {t.At("kept")};
  WriteRegFloat("JobOptions", "DefaultCompatibility", 3.0);  // no first-start question
  bool changedMark = false;
  view.scripts = {[&](MemoryDialog& d) {
                    d.ChooseItem(kWfList, 0);
                    ASSERT_TRUE(d.Enabled(kWfEditOptions));
                    d.Click(kWfEditOptions);
                    // Recorded while the list is still open, since the changed picture has to
                    // appear before the outer OK.
                    changedMark = d.Items(kWfList)[0] == IconRow(kChangedIcon, AbbreviatePath(t.At("kept")));
                    // Nothing is written before OK.
                    EXPECT_FALSE(t.Exists("kept/dprefs"));
                    d.Click(kWfOk);
                  },
                  [](MemoryDialog& d) {
                    d.Type(1005, "700");
                    d.Leave(1005);
                    d.Click(kDialogOk);
                  }};
  EXPECT_EQ(RunWatchedFoldersDialog(), kDialogOk);
  // Exactly two dialogs ran; a further question would show up here as a third caption.
  EXPECT_EQ(view.captions.size(), 2u) << view.captions.back();
  EXPECT_TRUE(changedMark);
  ASSERT_TRUE(t.Exists("kept/dprefs"));
  // The value typed in the inner dialog reaches the folder's dprefs through the held record, once
  // the outer OK is given.
  EXPECT_NE(t.Read("kept/dprefs").find("700"), std::string::npos) << t.Read("kept/dprefs");
  // The default options stay as they were.
  EXPECT_FALSE(Shell().jobOptionsPending);
}

TEST_F(FoldersDialog, TheAlertOpensTheListOnlyWhenAsked) {
  // With OK the alert has to be the sole dialog, so there is one script and one caption.
  view.scripts = {[](MemoryDialog& d) { d.Click(kDialogOk); }};
  RunWatchedFolderAlert();
  EXPECT_EQ(view.captions, std::vector<std::string>{"Quorinth Vapriller - Watched Folder Alert"});

  view.captions.clear();
  // Open List ends the alert first, and the second script then cancels the folder list that
  // follows.
  view.scripts = {[](MemoryDialog& d) { d.Click(WatchedFolderAlertModel::kOpenList); },
                  [](MemoryDialog& d) { d.Click(kWfCancel); }};
  RunWatchedFolderAlert();
  EXPECT_EQ(view.captions, (std::vector<std::string>{"Quorinth Vapriller - Watched Folder Alert",
                                                     "Quorinth Vapriller - Watched Folders Options"}));
}

}  // namespace
