// The Watched Folders dialog model: folder checks, clamping, the buttons, the list and the folders' own options.
#include "converter/watchdialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "converter/optionsfile.h"
#include "converter/shell.h"
#include "converter/watchtimer.h"
#include "converter/watchfixture.h"
#include "tests/tempdir.h"

namespace {
namespace QUOR_UNITY_ID {

// Drives the Watched Folders dialog model and its alert without a window, in temporary folders,
// and checks what reaches the screen, the settings and the disk. The fixture registers a view that
// records information boxes and points the settings file at a private path before each test. A
// test puts values into WatchedFolders(), then builds a model, which works on a copy, feeds it
// clicks and text, and ends with Ok or Cancel. The order matters: global settings changed after
// the model is built do not reach it, and its edits reach them only through Ok.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Remembers every information box.
class RecordingView : public ShellView {
 public:
  void ShowInfo(const std::string& text) override { shown.push_back(text); }
  // The proposed answer is returned and nothing is recorded, so the counts of shown cover
  // information boxes alone.
  bool Ask(const std::string&, bool answer) override { return answer; }
  std::vector<std::string> shown;
};

struct DialogFixture : WatchedFoldersFixture<RecordingView> {
  // The raw settings text; it reads as "<missing>" while no file exists, which is how a test
  // proves that nothing was saved.
  std::string Conf() { return t.Read("config/quorvapr.conf"); }
};

TEST_F(DialogFixture, NewFoldersAreCheckedBeforeTheyAreListed) {
  t.MakeFolder("A");
  t.MakeFolder("B/In");
  t.MakeFolder("C");
  // A plain file holds the name out, so a folder of that name cannot be made and C must be
  // refused.
  t.Write("C/out", "in the way");
  // Listed is never made on disk, so the duplicates are found by name alone, ignoring case. An
  // accepted folder is not added to this vector, which is why A can be accepted twice.
  std::vector<std::string> listed = {t.At("Listed")};
  const struct {
    std::string chosen;
    std::string listedAs;  // empty: refused
    std::string message;
  } cases[] = {
      {t.At("A"), t.At("A"), ""},
      {t.At("A") + "/", t.At("A"), ""},
      // An in folder stands for its parent, whatever its case.
      {t.At("B/In"), t.At("B"), ""},
      {t.At("listed"), "", "The folder " + t.At("listed") + " is already in the list."},
      {t.At("LISTED/in"), "", "The folder " + t.At("LISTED") + " is already in the list."},
      {t.At("C"), "", "Unable to create in or out folders in " + t.At("C") + "."},
      {t.At("D|E"), "", "holds \"|\""},
  };
  for (const auto& c : cases) {
    // Emptied per case so that the single box expected below belongs to this folder.
    view.shown.clear();
    EXPECT_EQ(ValidateNewFolder(c.chosen, listed), c.listedAs) << c.chosen;
    if (c.message.empty()) {
      EXPECT_TRUE(view.shown.empty()) << c.chosen;
    } else {
      ASSERT_EQ(view.shown.size(), 1u) << c.chosen;
      EXPECT_TRUE(Has(view.shown[0], c.message)) << view.shown[0];
    }
  }
  // In and out were made lower-case; an existing In is kept.
  struct stat st;
  EXPECT_EQ(::stat(t.At("A/in").c_str(), &st), 0);
  EXPECT_EQ(::stat(t.At("A/out").c_str(), &st), 0);
  // Needs a case-sensitive file system: a second folder in beside In would mean the existing one
  // was not recognised.
  EXPECT_NE(::stat(t.At("B/in").c_str(), &st), 0);
  EXPECT_EQ(::stat(t.At("B/out").c_str(), &st), 0);
}

TEST_F(DialogFixture, AddRefusesADuplicateInAndStopsAt100) {
  WatchedFoldersModel m;
  EXPECT_TRUE(m.Enabled(kWfAdd));
  EXPECT_FALSE(m.Enabled(kWfRemove));
  t.MakeFolder("first");
  ASSERT_TRUE(m.AddFolder(t.At("first")));
  EXPECT_EQ(m.ChooserStart(), t.At("first"));
  // The in subfolder of a listed folder is a duplicate.
  EXPECT_FALSE(m.AddFolder(t.At("first/in")));
  EXPECT_EQ(view.shown.back(), "The folder " + t.At("first") + " is already in the list.");
  EXPECT_EQ(m.RowCount(), 1);
  for (int i = 1; i <= 100; ++i) t.MakeFolder("f" + std::to_string(i));
  // f1 to f99 join first, which makes exactly 100 rows; f100 is left over for the refused attempt.
  for (int i = 1; i < 100; ++i) ASSERT_TRUE(m.AddFolder(t.At("f" + std::to_string(i)))) << i;
  EXPECT_EQ(m.RowCount(), 100);
  EXPECT_FALSE(m.Enabled(kWfAdd));
  EXPECT_FALSE(m.AddFolder(t.At("f100")));
  // The limit is checked before in and out are made, so a refused folder is left untouched.
  EXPECT_FALSE(t.Exists("f100/in"));
  EXPECT_EQ(m.RowCount(), 100);
  // Removing one enables Add again; the same position stays selected.
  m.Select(99);
  m.Click(kWfRemove);
  // The last row, 99, is gone and 99 rows remain, so the selection falls back to the new last row,
  // 98.
  EXPECT_EQ(m.Selected(), 98);
  m.Select(0);
  m.Click(kWfRemove);
  EXPECT_EQ(m.Selected(), 0);
  // With row 0 removed the selection stays at 0, where f1 has moved up.
  EXPECT_EQ(m.RowFolder(0), t.At("f1"));
  EXPECT_TRUE(m.Enabled(kWfAdd));
  m.Ok();
  // 100 rows less the two removed.
  EXPECT_EQ(WatchedFolders().Count(), 98);
  EXPECT_TRUE(Has(Conf(), "WatchedFoldersListLength=98\n"));
}

TEST_F(DialogFixture, OutOfRangeSecondsAndDaysAreClamped) {
  const std::string seconds =
      "The value for seconds is out-of-range; It will be replaced with the closest allowed value.";
  const std::string days = "The value for days is out-of-range; It will be replaced with the closest allowed value.";
  // Values out of range in the settings are brought into range when the dialog opens.
  WatchedFolders().interval = 20000;
  WatchedFolders().purgeAge = 0;
  {
    WatchedFoldersModel m;
    EXPECT_EQ(m.Text(kWfInterval), "10000");
    EXPECT_EQ(m.Text(kWfPurgeAge), "1");
    // Opening alone shows both boxes, seconds before days.
    EXPECT_EQ(view.shown, (std::vector<std::string>{seconds, days}));
  }
  // Back in range, so that opening the model in the first case shows no box. Later cases start
  // from the clamped values the previous OK saved.
  WatchedFolders().interval = 10;
  WatchedFolders().purgeAge = 10;
  const struct {
    std::string interval, age;
    std::string shownInterval, shownAge;
    int32_t interval2, age2;
    std::vector<std::string> messages;
  } cases[] = {
      {"300", "30", "300", "30", 300, 30, {}},
      {"0", "366", "0", "366", 1, 365, {seconds, days}},
      {"99999", "999", "99999", "999", 10000, 365, {seconds, days}},
      // Only digits are kept, at most 5 and 3 of them.
      {"1a2-3", "4x5", "123", "45", 123, 45, {}},
      {"1234567", "12345", "12345", "123", 10000, 123, {seconds}},
      {"abc", "", "", "", 1, 1, {seconds, days}},
  };
  for (const auto& c : cases) {
    view.shown.clear();
    WatchedFoldersModel m;
    m.SetText(kWfInterval, c.interval);
    m.KillFocus(kWfInterval);
    // This edit never loses the focus, yet its number must still be in the settings after OK.
    m.SetText(kWfPurgeAge, c.age);
    // Leaving the edit does not correct its text: 99999 still shows here and becomes 10000 only at
    // OK. Text without digits shows as empty, counts as 0 and ends as 1.
    EXPECT_EQ(m.Text(kWfInterval), c.shownInterval);
    EXPECT_EQ(m.Text(kWfPurgeAge), c.shownAge);
    m.Ok();
    EXPECT_EQ(WatchedFolders().interval, c.interval2) << c.interval;
    EXPECT_EQ(WatchedFolders().purgeAge, c.age2) << c.age;
    EXPECT_EQ(view.shown, c.messages) << c.interval << " " << c.age;
    EXPECT_TRUE(Has(Conf(), "WatchedFoldersInterval=" + std::to_string(c.interval2) + "\n"));
    // Saving restarts the timer, whose period is capped at 60 seconds: an interval of 300 gives
    // 60000 ms, an interval of 1 gives 1000 ms.
    EXPECT_EQ(WatchTimerPeriodMs(), static_cast<uint32_t>(std::min(c.interval2, 60)) * 1000u);
  }
}

TEST_F(DialogFixture, RadiosCheckBoxAndCancel) {
  WatchedFolders().deletePostScript = 0;
  {
    WatchedFoldersModel m;
    EXPECT_TRUE(m.Checked(kWfMoved));
    EXPECT_FALSE(m.Checked(kWfDeleted));
    EXPECT_FALSE(m.Checked(kWfPurge));
    // The radio already on changes nothing: OK writes nothing.
    m.Click(kWfMoved);
    EXPECT_FALSE(m.Changed());
    m.Ok();
    EXPECT_EQ(Conf(), "<missing>");
  }
  {
    WatchedFoldersModel m;
    m.Click(kWfDeleted);
    m.Click(kWfPurge);
    EXPECT_TRUE(m.Checked(kWfDeleted));
    EXPECT_TRUE(m.Checked(kWfPurge));
    m.Cancel();
    // The cancelled model changed only its own copy, so the next one starts with the purge box off
    // and a single click turns it on.
    EXPECT_EQ(WatchedFolders().deletePostScript, 0);
    EXPECT_EQ(Conf(), "<missing>");
  }
  WatchedFoldersModel m;
  m.Click(kWfDeleted);
  m.Click(kWfPurge);
  m.Ok();
  EXPECT_EQ(WatchedFolders().deletePostScript, 1);
  EXPECT_EQ(WatchedFolders().purgeOut, 1);
  EXPECT_TRUE(Has(Conf(), "DeletePSFiles=1\n"));
  // DeletePDFFiles is the stored key of purgeOut; PurgeOutFolder itself looks only at names ending
  // in .ps.
  EXPECT_TRUE(Has(Conf(), "DeletePDFFiles=1\n"));
}

TEST_F(DialogFixture, FolderOptionsAreEditedClearedAndWrittenAtOk) {
  t.MakeFolder("own/in");
  t.MakeFolder("plain/in");
  {
    JobOptionsRecord r;
    // Filled completely first, so that the dprefs differs from the current options only in the
    // page width.
    LoadJobOptions(&r);
    r.PageWidth = 700;
    ASSERT_TRUE(WriteJobOptionsFile(t.At("own/dprefs"), &r));
  }
  // Set before the model is built, because it takes its rows and their marks from these settings;
  // gone is never made on disk.
  WatchedFolders().folders = {t.At("own"), t.At("plain"), t.At("gone")};
  WatchedFoldersModel m;
  EXPECT_EQ(m.RowMark(0), kMarkChanged);
  EXPECT_EQ(m.RowMark(1), kMarkWatched);
  EXPECT_EQ(m.RowMark(2), kMarkNone);
  // Row -1 means no selection. A missing folder can only be removed, and Clear needs options of
  // the folder's own.
  const struct {
    int32_t row;
    bool remove, edit, clear;
  } buttons[] = {{-1, false, false, false}, {0, true, true, true}, {1, true, true, false}, {2, true, false, false}};
  for (const auto& b : buttons) {
    m.Select(b.row);
    EXPECT_EQ(m.Enabled(kWfRemove), b.remove) << b.row;
    EXPECT_EQ(m.Enabled(kWfEditOptions), b.edit) << b.row;
    EXPECT_EQ(m.Enabled(kWfClearOptions), b.clear) << b.row;
  }
  // A double click edits an existing folder's options only.
  EXPECT_TRUE(m.DoubleClick(1));
  EXPECT_FALSE(m.DoubleClick(2));
  // The refused double click has still moved the selection.
  EXPECT_EQ(m.Selected(), 2);
  // The source of the Job Options dialog: the settings under the folder's dprefs.
  JobOptionsRecord working;
  m.LoadFolderOptions(0, &working);
  EXPECT_EQ(working.PageWidth, 700);
  // FolderOptions is 1 in a record loaded from a dprefs, while the record held after an edit has
  // 0.
  EXPECT_EQ(working.FolderOptions, 1);
  JobOptionsRecord plain;
  m.LoadFolderOptions(1, &plain);
  // plain has no dprefs, so its width comes from the general options.
  EXPECT_EQ(plain.PageWidth, 612);
  // Edited: held in memory until OK.
  plain.PageWidth = 800;
  m.StoreFolderOptions(1, &plain);
  EXPECT_EQ(m.RowState(1), kOptionsEdited);
  EXPECT_EQ(m.RowMark(1), kMarkChanged);
  ASSERT_NE(m.HeldFolderOptions(1), nullptr);
  EXPECT_EQ(m.HeldFolderOptions(1)->FolderOptions, 0);
  JobOptionsRecord again;
  m.LoadFolderOptions(1, &again);
  // The held record now takes precedence over the general options.
  EXPECT_EQ(again.PageWidth, 800);
  EXPECT_FALSE(t.Exists("plain/dprefs"));
  // Cleared: the defaults are its source.
  m.Select(0);
  m.Click(kWfClearOptions);
  EXPECT_EQ(m.RowState(0), kOptionsRemoved);
  EXPECT_EQ(m.RowMark(0), kMarkWatched);
  EXPECT_TRUE(m.FolderUsesDefaults(0));
  EXPECT_FALSE(m.Enabled(kWfClearOptions));
  JobOptionsRecord defaults;
  m.LoadFolderOptions(0, &defaults);
  EXPECT_EQ(defaults.PageWidth, DefaultJobOptions().PageWidth);
  // Clearing only marks the row; the file stays until OK, so Cancel can still keep it.
  EXPECT_TRUE(t.Exists("own/dprefs"));
  m.Ok();
  EXPECT_FALSE(t.Exists("own/dprefs"));
  JobOptionsRecord written;
  // Loaded with the general options first; the 800 can then only come from the dprefs read over
  // them.
  LoadJobOptions(&written);
  ASSERT_TRUE(ReadJobOptionsFile(t.At("plain/dprefs"), &written));
  EXPECT_EQ(written.PageWidth, 800);
  // Only folder options changed: the general settings are not written.
  EXPECT_FALSE(Has(Conf(), "WatchedFoldersListLength"));
}

TEST_F(DialogFixture, TheAlertOpensTheListOnlyFromItsButton) {
  WatchedFolderAlertModel a;
  EXPECT_EQ(a.Lines()[0], "Some watched folders could not be watched");
  // An id other than kOpenList just closes the alert.
  EXPECT_FALSE(a.Click(kWfOk));
  EXPECT_TRUE(a.Click(WatchedFolderAlertModel::kOpenList));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
