// The Job Options dialog driven through the in-memory dialog: pages, OK, Cancel, Defaults and the font lists.
#include "converter/joboptionsdialog.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "converter/compatprompt.h"
#include "converter/fontfixture.h"
#include "converter/fontfolders.h"
#include "converter/fontnamedialog.h"
#include "converter/jobpages.h"
#include "converter/optionsfile.h"
#include "converter/shell.h"
#include "converter/writerparams.h"
#include "platform/memorydialog.h"

namespace {
namespace QUOR_UNITY_ID {

using Names = std::vector<std::string>;

// A view with a window: message boxes answer as told, dialogs run in memory
// and are driven by the next script (or closed at once).
struct DialogView : ShellView {
  // Texts given to ShowInfo, texts given to MessageBox and captions of dialogs that were run, each
  // in call order, so a test can check how often the user was interrupted and with what.
  Names infos, boxes, captions;
  // Consumed from the front, one per MessageBox. When the queue is empty the box answers OK, so a
  // test of a refusal must queue kDialogCancel for each question it expects.
  std::deque<int32_t> answers;
  // One script per RunDialog call, taken from the front. Code that opens the same dialog
  // repeatedly needs one entry for each opening that should do something.
  std::deque<std::function<void(MemoryDialog&)>> scripts;
  void ShowInfo(const std::string& text) override { infos.push_back(text); }
  bool Ask(const std::string&, bool d) override { return d; }
  bool HasWindow() const override { return true; }
  int32_t MessageBox(const std::string& text, BoxButtons, BoxIcon, int32_t) override {
    boxes.push_back(text);
    if (answers.empty()) return kDialogOk;
    int32_t a = answers.front();
    answers.pop_front();
    return a;
  }
  // Runs the dialog to its end inside the call, so the code under test sees an ordinary modal
  // dialog. The caption is recorded before the start, and the result is read after the dialog has
  // ended or been closed here.
  int32_t RunDialog(const DialogSpec& spec, DialogProc& proc) override {
    captions.push_back(spec.caption);
    MemoryDialog d(spec, proc);
    d.Start();
    if (!scripts.empty()) {
      // Copied and removed before it runs: the copy outlives pop_front, and a dialog opened from
      // within the script takes the next entry instead of this one again.
      auto s = scripts.front();
      scripts.pop_front();
      s(d);
    }
    // A script may leave the dialog open, and with no script nobody has ended it. Closing it here
    // keeps a loop that waits for an answer from hanging.
    if (!d.Ended()) d.Close();
    return d.Result();
  }
};

// The option records, the shell state and the remembered font list choice are global, so SetUp
// resets them before a test and TearDown resets the records and shell again. The member order
// matters: places is built from t, so t must come first.
struct JobDialogFixture : ::testing::Test {
  TempFolder t;
  FontPlaces places{t};
  DialogView view;
  void SetUp() override {
    SetView(&view);
    DefaultCompatibility() = PDFCompatibility::PDF12;
    JobOptionsRecord fresh;
    // The source is the first argument and the target the second, here and in
    // MoveJobOptionsRecord.
    CopyJobOptionsRecord(&fresh, &DefaultJobOptions());
    CopyJobOptionsRecord(&fresh, &PendingJobOptions());
    FontNameChoseNever() = false;
  }
  void TearDown() override {
    // The view is a member of the fixture and dies with it, so the global pointer must be cleared
    // before that.
    SetView(nullptr);
    JobOptionsRecord fresh;
    CopyJobOptionsRecord(&fresh, &DefaultJobOptions());
    CopyJobOptionsRecord(&fresh, &PendingJobOptions());
    Shell() = ShellState{};
  }
  // What the program does with pending options: they become the defaults and are saved.
  void ApplyPending() {
    // A failed ASSERT returns from this helper only. The calling test goes on with its next
    // statement.
    ASSERT_TRUE(Shell().jobOptionsPending);
    MoveJobOptionsRecord(&PendingJobOptions(), &DefaultJobOptions());
    SaveJobOptions(&DefaultJobOptions());
    Shell().jobOptionsPending = false;
  }
  std::string Conf(const char* key) {
    // Opens the settings file anew on each call, so the answer comes from what was saved and not
    // from a record in memory. "<absent>" tells a missing key from an empty value.
    SettingsFile file(Paths().settingsFile);
    std::string v;
    return file.Get("JobOptions", key, &v) ? v : "<absent>";
  }
};

void SetList(char** list, const Names& names) {
  // FontNameBlock overwrites the pointer without freeing what it pointed to, so the old list has
  // to be released first.
  FreeFontNameList(list);
  ASSERT_TRUE(FontNameBlock(names, list));
}

TEST(JobPages, PageSizesInUnitsAndBack) {
  struct Case {
    int32_t points, units;
    const char* text;
  } shown[] = {
      {612, 0, "612"}, {612, 1, "51"}, {612, 2, "8.5000"}, {612, 3, "21.5911"}, {792, 1, "66"}, {100, 1, "8"},
  };
  // Points and picas are cut to whole numbers, so 100 points are 8 picas (8.33). Inches and
  // centimeters keep four decimals: 612 / 28.345 gives 21.5911.
  for (const auto& c : shown) EXPECT_EQ(PageSizeText(c.points, c.units), c.text) << c.points << " " << c.units;
  struct Typed {
    const char* text;
    int32_t units, points;
  } typed[] = {
      {"8.5", 2, 612}, {"51", 1, 612}, {"21.5911", 3, 611}, {"21.6", 3, 612}, {"612.9", 0, 612},
      {"", 2, 0},      {"...", 2, 0},  {"9999999", 2, 719999928}, {"11.0000123", 2, 792},
  };
  // The way back is not exact: 21.5911 * 28.345 is 611.9997 and is cut to 611, while 21.6 gives
  // 612. Just seven characters are read, so "11.0000123" counts as "11.0000", which is 792 points.
  // Text without a number gives 0.
  for (const auto& c : typed) EXPECT_EQ(PageSizePoints(c.text, c.units), c.points) << c.text;
  EXPECT_EQ(DigitsOnly("8a.5x ", true), "8.5");
  EXPECT_EQ(DigitsOnly("8a.5x ", false), "85");
  // A number too large for int32_t stops at the largest value instead of wrapping.
  EXPECT_EQ(EditNumber("99999999999"), 2147483647);
}

TEST_F(JobDialogFixture, InchesTypedReachTheSettingsAndShowInOtherUnits) {
  {
    // The block ends this dialog before the second one is opened below, so the second can show
    // nothing but what was stored.
    JobOptionsDlgProc proc;
    MemoryDialog d(JobOptionsDialogSpec(), proc);
    d.Start();
    EXPECT_EQ(d.Text(1005), "612");
    // The item index is the unit number. Changing it rewrites both size boxes from points: 612 /
    // 72 is 8.5000 and 792 / 72 is 11.0000.
    ASSERT_TRUE(d.ChooseItem(1007, 2));
    EXPECT_EQ(d.Text(1005), "8.5000");
    EXPECT_EQ(d.Text(1006), "11.0000");
    d.Type(1006, "12");
    // Leaving the box makes the dialog take the typed text: 12 inches become 864 points.
    d.Leave(1006);
    d.Type(1005, "8.5");
    d.Leave(1005);
    d.Click(kDialogOk);
    EXPECT_EQ(d.Result(), kDialogOk);
  }
  EXPECT_EQ(PendingJobOptions().PageWidth, 612);
  EXPECT_EQ(PendingJobOptions().PageHeight, 864);
  ApplyPending();
  EXPECT_EQ(Conf("PageWidth"), "612");
  EXPECT_EQ(Conf("PageHeight"), "864");
  EXPECT_EQ(Conf("PageSizeUnits"), "2");

  JobOptionsDlgProc proc;
  MemoryDialog d(JobOptionsDialogSpec(), proc);
  d.Start();
  EXPECT_EQ(d.Chosen(1007), 2);
  EXPECT_EQ(d.Text(1005), "8.5000");
  // The boxes are computed from the points held by the dialog, not from the text shown before.
  // Were 21.5911 read back, the width would drop to 611 points and the next unit would show 50
  // picas instead of 51.
  d.ChooseItem(1007, 3);
  EXPECT_EQ(d.Text(1005), "21.5911");
  d.ChooseItem(1007, 1);
  EXPECT_EQ(d.Text(1005), "51");
  EXPECT_EQ(d.Text(1006), "72");
  d.ChooseItem(1007, 0);
  EXPECT_EQ(d.Text(1005), "612");
}

TEST_F(JobDialogFixture, TypedSizesAreFilteredTakenWithoutLeavingAndClampedOnOk) {
  JobOptionsDlgProc proc;
  MemoryDialog d(JobOptionsDialogSpec(), proc);
  d.Start();
  d.ChooseItem(1007, 2);
  // The filter runs while typing: letters go, digits and the decimal point stay.
  d.Type(1005, "8x.5in");
  EXPECT_EQ(d.Text(1005), "8.5");
  d.Type(1008, "12a0");
  EXPECT_EQ(d.Text(1008), "120");
  // Height typed in points, then OK without the box losing the focus.
  d.ChooseItem(1007, 0);
  d.Type(1006, "5000");
  // No Leave comes before this click, so OK itself must fetch the text of the box. The 5000 points
  // are then lowered to the limit of 3240, and the user is told once.
  d.Click(kDialogOk);
  EXPECT_EQ(PendingJobOptions().PageWidth, 612);
  EXPECT_EQ(PendingJobOptions().PageHeight, 3240);
  EXPECT_EQ(PendingJobOptions().HWResolution, 120);
  ASSERT_EQ(view.infos.size(), 1u);
  EXPECT_NE(view.infos[0].find("page dimension"), std::string::npos);
}

TEST_F(JobDialogFixture, CompressionLabelsFollowTheLevelTheRecordHadWhenThePageWasMade) {
  // Set before the dialog opens, because the dialog takes its starting values from the default
  // record. PDF11 is item 0 of the level box and PDF12 item 1.
  DefaultJobOptions().CompatibilityLevel = PDFCompatibility::PDF11;
  JobOptionsDlgProc proc;
  MemoryDialog d(JobOptionsDialogSpec(), proc);
  d.Start();
  EXPECT_EQ(d.Chosen(1001), 0);
  d.SwitchPage(1);
  EXPECT_EQ(d.Items(1116), (Names{"LZW/JPEG High", "LZW/JPEG Medium High", "LZW/JPEG Medium", "LZW/JPEG Medium Low",
                                  "LZW/JPEG Low"}));
  EXPECT_EQ(d.Items(1125)[6], "LZW (8 bit)");
  EXPECT_EQ(d.Items(1135), (Names{"CCITT Group 3", "CCITT Group 4", "LZW", "Run Length"}));
  // Going back to the first page and changing the level there shows that the compression lists are
  // filled again on the next visit: the same boxes then offer ZIP where they offered LZW.
  d.SwitchPage(0);
  d.ChooseItem(1001, 1);
  d.SwitchPage(1);
  EXPECT_EQ(d.Items(1126)[0], "ZIP/JPEG High");
  EXPECT_EQ(d.Items(1115), (Names{"JPEG High", "JPEG Medium-High", "JPEG Medium ", "JPEG Medium-Low", "JPEG Low",
                                  "ZIP (4 bit)", "ZIP (8 bit)"}));
  EXPECT_EQ(d.Items(1135)[2], "ZIP");
  d.Click(kDialogOk);
  EXPECT_EQ(PendingJobOptions().CompatibilityLevel, PDFCompatibility::PDF12);
}

TEST_F(JobDialogFixture, CompressionChecksEnableTheirControlsAndExcludeEachOther) {
  JobOptionsDlgProc proc;
  MemoryDialog d(JobOptionsDialogSpec(), proc);
  d.Start();
  d.SwitchPage(1);
  EXPECT_TRUE(d.Checked(1113));
  EXPECT_FALSE(d.Checked(1114));
  EXPECT_FALSE(d.Enabled(1115));
  // 1113 and 1114 switch each other off, and each enables its own list: 1116 belongs to 1113 and
  // 1115 to 1114.
  d.Click(1114);
  EXPECT_FALSE(d.Checked(1113));
  EXPECT_FALSE(d.Enabled(1116));
  EXPECT_TRUE(d.Enabled(1115));
  // The choice is made while the list is enabled. Item 6 is still stored as the color filter
  // below, although the next click turns color encoding off.
  d.ChooseItem(1115, 6);
  d.Click(1114);  // both off is allowed
  EXPECT_FALSE(d.Checked(1113));
  d.Click(1124);
  d.ChooseItem(1125, 5);
  // The gray pair goes to 1124, over to 1123 and back to 1124. Item 5, chosen on the first visit,
  // survives this and gives the depth of 4 checked below.
  d.Click(1123);
  EXPECT_FALSE(d.Checked(1124));
  d.Click(1124);
  d.Click(1130);
  EXPECT_FALSE(d.Enabled(1131));
  EXPECT_FALSE(d.Enabled(1132));
  d.Click(1110);
  // The second click puts the box back to its starting state, so the resolution typed next is
  // stored under the original setting.
  d.Click(1110);
  d.Type(1112, "15x0");
  EXPECT_EQ(d.Text(1112), "150");
  // Leaving the page stores its controls in the working record. OK is then pressed on another
  // page, so the values below must have come through that record.
  d.SwitchPage(2);
  d.Click(kDialogOk);
  const JobOptionsRecord& r = PendingJobOptions();
  // With 1113 and 1114 both off, color images are not encoded, while the gray ones, with 1124 on,
  // are encoded without the automatic filter.
  EXPECT_EQ(r.EncodeColorImages, 0);
  EXPECT_EQ(r.AutoFilterColorImages, 0);
  EXPECT_EQ(r.ColorImageFilter, 6);
  EXPECT_EQ(r.ColorImageResolution, 150);
  EXPECT_EQ(r.EncodeGrayImages, 1);
  EXPECT_EQ(r.AutoFilterGrayImages, 0);
  EXPECT_EQ(r.GrayImageDepth, 4);
  // The 8 bit item is stored as depth -1, the 4 bit item as depth 4.
  EXPECT_EQ(r.ColorImageDepth, -1);
  EXPECT_EQ(r.DownsampleMonoImages, 0);
}

TEST_F(JobDialogFixture, DefaultsKeepTheUnitAndMarkTheDialogChanged) {
  DefaultJobOptions().PageWidth = 700;
  DefaultJobOptions().PreserveOPIComments = 1;
  DefaultJobOptions().ProcessPrologueAndEpilogue = 1;
  JobOptionsDlgProc proc;
  MemoryDialog d(JobOptionsDialogSpec(), proc);
  d.Start();
  d.ChooseItem(1007, 2);
  // 700 / 72 is 9.7222. After Defaults the width is 612 again and shows as 8.5000, because the
  // unit chosen by the user stays.
  EXPECT_EQ(d.Text(1005), "9.7222");
  d.Click(kJobOptionsDefaults);
  EXPECT_EQ(d.Chosen(1007), 2);
  EXPECT_EQ(d.Text(1005), "8.5000");
  d.Click(kDialogOk);
  // Defaults changes just the dialog's own values. It takes OK to move them to the pending options
  // and raise the flag.
  ASSERT_TRUE(Shell().jobOptionsPending);
  EXPECT_EQ(PendingJobOptions().PageSizeUnits, 2);
  EXPECT_EQ(PendingJobOptions().PageWidth, 612);
  EXPECT_EQ(PendingJobOptions().PreserveOPIComments, 0);
  EXPECT_EQ(PendingJobOptions().ProcessPrologueAndEpilogue, 0);  // only a folder keeps it
}

TEST_F(JobDialogFixture, CancelAndUnchangedOkLeaveEverythingAsItWas) {
  DefaultJobOptions().PageWidth = 700;
  SetList(&DefaultJobOptions().NeverInclude, {"/Courier"});
  SaveJobOptions(&DefaultJobOptions());
  std::string before = t.Read("config/quorvapr.conf");
  // Makes sure that the file exists. Otherwise the comparison at the end could succeed by finding
  // it missing both times.
  ASSERT_NE(before, "<missing>");

  // Changes something on each of the four pages, including a move from the Never list to the
  // Always list. No answer is queued, so the warning about that move is answered with OK and the
  // move really happens inside the dialog.
  auto edit = [](MemoryDialog& d) {
    d.Type(1005, "100");
    d.Leave(1005);
    d.SwitchPage(1);
    d.Click(1100);
    d.SwitchPage(2);
    d.SelectRows(908, {0});
    d.Click(909);
    d.SwitchPage(3);
    d.Click(1201);
  };
  // The first round ends with Cancel, the second by closing the window. Both must give
  // kDialogCancel and drop the edits.
  for (int way = 0; way < 2; ++way) {
    JobOptionsDlgProc proc;
    MemoryDialog d(JobOptionsDialogSpec(), proc);
    d.Start();
    edit(d);
    if (way == 0)
      d.Click(kDialogCancel);
    else
      d.Close();
    EXPECT_EQ(d.Result(), kDialogCancel);
    EXPECT_FALSE(Shell().jobOptionsPending);
  }
  EXPECT_EQ(DefaultJobOptions().PageWidth, 700);
  // The name was moved in the dialog but is still in the default record's list, so the dialog
  // works on copies of the font lists and not on the record's own blocks.
  EXPECT_EQ(FontNames(DefaultJobOptions().NeverInclude), Names{"/Courier"});
  EXPECT_EQ(FontNames(DefaultJobOptions().AlwaysInclude), Names{});
  // The pending record still has the width from SetUp, so a cancelled dialog does not write there
  // either.
  EXPECT_EQ(PendingJobOptions().PageWidth, 612);

  // Pages visited and left alone change nothing.
  JobOptionsDlgProc proc;
  MemoryDialog d(JobOptionsDialogSpec(), proc);
  d.Start();
  // Each switch stores the page being left. The stored values must equal the loaded ones exactly,
  // or OK would take the options for changed.
  for (int32_t p : {1, 2, 3, 0}) d.SwitchPage(p);
  d.Click(kDialogOk);
  EXPECT_EQ(d.Result(), kDialogOk);
  EXPECT_FALSE(Shell().jobOptionsPending);
  EXPECT_EQ(t.Read("config/quorvapr.conf"), before);
}

TEST_F(JobDialogFixture, ValuesStoredWhenTheirPageIsLeftAndPendingOptionsAreEditedAgain) {
  {
    JobOptionsDlgProc proc;
    MemoryDialog d(JobOptionsDialogSpec(), proc);
    d.Start();
    d.SwitchPage(3);
    d.Click(1204);
    d.Click(1208);
    d.ChooseItem(1202, 0);
    d.SwitchPage(2);
    d.Click(900);
    // The value is too large but is accepted for now. The page is left with 150 in the box, and
    // the limit of 100 is applied when OK is clicked.
    d.Type(902, "150");
    d.SwitchPage(0);
    d.Click(kDialogOk);
  }
  ASSERT_TRUE(Shell().jobOptionsPending);
  EXPECT_EQ(PendingJobOptions().PreserveOverprintSettings, 1);
  EXPECT_EQ(PendingJobOptions().ColorConversionStrategy, 2);
  EXPECT_EQ(PendingJobOptions().TransferFunctionInfo, 0);
  EXPECT_EQ(PendingJobOptions().EmbedAllFonts, 1);
  EXPECT_EQ(PendingJobOptions().MaxSubsetPct, 100);  // clamped on OK
  // Opened again before they were applied: the pending options are shown and kept.
  JobOptionsDlgProc proc;
  // While jobOptionsPending is set the dialog starts from the pending record. Starting from the
  // defaults would lose the first round of edits on the second OK.
  MemoryDialog d(JobOptionsDialogSpec(), proc);
  d.Start();
  d.SwitchPage(3);
  EXPECT_TRUE(d.Checked(1204));
  EXPECT_TRUE(d.Checked(1208));
  // 1209 takes the place of 1208, which moves the strategy from 2 to 1. The overprint setting from
  // the first round is not touched and must stay 1.
  d.Click(1209);
  d.Click(kDialogOk);
  EXPECT_EQ(PendingJobOptions().PreserveOverprintSettings, 1);
  EXPECT_EQ(PendingJobOptions().ColorConversionStrategy, 1);
}

// The Font Embedding page.
struct EmbedFixture : JobDialogFixture {
  // Declared before d, so d, which was built on *proc, is destroyed first.
  std::unique_ptr<JobOptionsDlgProc> proc;
  std::unique_ptr<MemoryDialog> d;
  void Open() {
    proc = std::make_unique<JobOptionsDlgProc>();
    d = std::make_unique<MemoryDialog>(JobOptionsDialogSpec(), *proc);
    d->Start();
    d->SwitchPage(2);
  }
  // Queues one run of the Add Font Name dialog. It must be called before the click on 906 that
  // opens the dialog. The lambda copies its arguments because it runs after this function has
  // returned.
  void AddName(const std::string& typed, bool never) {
    view.scripts.push_back([typed, never](MemoryDialog& f) {
      f.Click(never ? kFontNameNever : kFontNameAlways);
      f.Type(kFontNameEdit, typed);
      f.Click(kDialogOk);
    });
  }
  // Add Font Name opens again after each OK, so a queued Cancel is needed as the last script to
  // end the round.
  void Done() {
    view.scripts.push_back([](MemoryDialog& f) { f.Click(kDialogCancel); });
  }
};

TEST_F(EmbedFixture, NewNamesGetTheirSlashAndTheListChosenLastIsRemembered) {
  Open();
  AddName("", false);  // only the slash: nothing added
  AddName("Helvetica", false);
  AddName("Helvetica", false);  // already there: no second copy
  AddName("/Times-Roman", true);
  Done();
  d->Click(906);
  // Four names and the final Cancel make five runs from a single click on 906.
  EXPECT_EQ(view.captions.size(), 5u);
  EXPECT_EQ(view.captions[0], "Quorinth Vapriller - Add Font Name");
  EXPECT_EQ(d->Items(907), Names{"/Helvetica"});
  EXPECT_EQ(d->Items(908), Names{"/Times-Roman"});

  // The filter while typing, the length cut and the remembered list and name.
  std::string shownName;
  bool neverChosen = false;
  // The locals are captured by reference, which works because the click on 906 below runs this
  // script before they go out of scope.
  view.scripts.push_back([&](MemoryDialog& f) {
    shownName = f.Text(kFontNameEdit);
    neverChosen = f.Checked(kFontNameNever);
    // Spaces, brackets, the percent sign, a slash inside the name, the delete character and bytes
    // beyond ASCII are dropped while typing.
    f.Type(kFontNameEdit, "My Font(x)%[1]{2}<3>/4\x7f\xc3\xa9");
    EXPECT_EQ(f.Text(kFontNameEdit), "MyFontx1234");
    // The dialog opens with Never selected, as the last name went there. The next script selects
    // no list, and its name still lands in Always because of this click.
    f.Click(kFontNameAlways);
    f.Click(kDialogOk);
  });
  view.scripts.push_back([](MemoryDialog& f) {
    // The name is cut to 40 characters, and the slash is put in front in addition.
    f.Type(kFontNameEdit, std::string(45, 'A'));
    f.Click(kDialogOk);
  });
  Done();
  d->Click(906);
  EXPECT_EQ(shownName, "/Times-Roman");
  EXPECT_TRUE(neverChosen);
  // The box is sorted: the long name was added last and comes first.
  EXPECT_EQ(d->Items(907), (Names{"/" + std::string(40, 'A'), "/Helvetica", "/MyFontx1234"}));
  d->Click(kDialogOk);
  EXPECT_EQ(FontNames(PendingJobOptions().AlwaysInclude), (Names{"/" + std::string(40, 'A'), "/Helvetica", "/MyFontx1234"}));
  EXPECT_EQ(FontNames(PendingJobOptions().NeverInclude), Names{"/Times-Roman"});
  EXPECT_EQ(PendingJobOptions().UserFontList, nullptr);  // an empty list box gives no list
}

TEST_F(EmbedFixture, ANameInTheOtherListMovesOnlyAfterTheUserAgrees) {
  SetList(&DefaultJobOptions().NeverInclude, {"/Courier", "/Symbol"});
  SetList(&DefaultJobOptions().AlwaysInclude, {"/Arial"});
  Open();
  d->SelectRows(908, {0, 1});
  EXPECT_EQ(d->Text(909), " >>");
  EXPECT_EQ(d->Text(910), " <<");
  // Two selected names mean two questions, so two refusals are queued. With one, the second box
  // would be answered with OK.
  view.answers = {kDialogCancel, kDialogCancel};
  d->Click(909);
  ASSERT_EQ(view.boxes.size(), 2u);
  EXPECT_EQ(view.boxes[0],
            "Warning: \"/Courier\" exists in the Never Embed list. Click OK to add it to the Always Embed list and "
            "remove it from the Never Embed list.");
  EXPECT_EQ(d->Items(907), Names{"/Arial"});
  EXPECT_EQ(d->Items(908), (Names{"/Courier", "/Symbol"}));

  // OK for one, Cancel for the other.
  d->SelectRows(908, {0, 1});
  // Answers are used in row order: /Courier gets OK and moves, /Symbol gets Cancel and stays.
  view.answers = {kDialogOk, kDialogCancel};
  d->Click(909);
  EXPECT_EQ(d->Items(907), (Names{"/Arial", "/Courier"}));
  EXPECT_EQ(d->Items(908), Names{"/Symbol"});
  // The name that has just moved is selected in its new list, here row 1 after /Arial.
  EXPECT_EQ(d->Selection(907), std::vector<int32_t>{1});

  // Add Font Name asks the same way (the mirror text towards Never).
  view.boxes.clear();
  view.answers = {kDialogCancel};
  // Typed without a slash. The name gets it before the lists are compared, otherwise /Arial would
  // not be found in Always.
  AddName("Arial", true);
  Done();
  d->Click(906);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0],
            "Warning: \"/Arial\" exists in the Always Embed list. Click OK to add it to the Never Embed list and "
            "remove it from the Always Embed list.");
  EXPECT_EQ(d->Items(908), Names{"/Symbol"});

  // Remove deletes the selection of the list that has it; a click in one list clears the others.
  d->SelectRows(908, {0});
  d->SelectRows(907, {0});
  EXPECT_TRUE(d->Selection(908).empty());
  EXPECT_TRUE(d->Enabled(905));
  // Row 0 of the Always list is /Arial. Nothing is selected afterwards, so Remove and the move
  // button are disabled.
  d->Click(905);
  EXPECT_EQ(d->Items(907), Names{"/Courier"});
  EXPECT_FALSE(d->Enabled(905));
  EXPECT_FALSE(d->Enabled(909));
  d->Click(kDialogOk);
  EXPECT_EQ(FontNames(PendingJobOptions().AlwaysInclude), Names{"/Courier"});
  EXPECT_EQ(FontNames(PendingJobOptions().NeverInclude), Names{"/Symbol"});
}

TEST_F(EmbedFixture, FolderFontsMovedToAlwaysStayInTheFolderList) {
  t.MakeFolder("fonts");
  t.Write("fonts/b.pfb", MakePfb("%!PS-AdobeFont-1.0: Beta\n/FontName /Beta def\n"));
  // The upper-case extension checks that the file type is matched without regard to case. The next
  // two files must not show up: one has no /FontName, the other is not a .pfb file.
  t.Write("fonts/a.PFB", MakePfb("%!PS-AdobeFont-1.0: Alpha\n/FontName /Alpha def\n"));
  t.Write("fonts/none.pfb", MakePfb("%!PS-AdobeFont-1.0: x\n/Other 1 def\n"));
  t.Write("fonts/c.afm", "StartFontMetrics\nFontName Gamma\n");
  // The second folder does not exist and is left out of the folder box.
  SetFontFolderTable({t.At("fonts"), t.At("gone")});
  SetList(&DefaultJobOptions().UserFontList, {"/Zapf", "/Mine"});
  Open();
  EXPECT_EQ(d->Items(903), (Names{"User Font List", t.At("fonts")}));
  EXPECT_EQ(d->Items(904), (Names{"/Mine", "/Zapf"}));
  // The buttons depend on a selection, and a freshly opened page has none.
  EXPECT_FALSE(d->Enabled(905));
  EXPECT_FALSE(d->Enabled(909));
  EXPECT_FALSE(d->Enabled(910));
  d->SelectRows(904, {1});
  EXPECT_TRUE(d->Enabled(905));
  EXPECT_EQ(d->Text(909), " >>");

  d->ChooseItem(903, 1);
  EXPECT_EQ(d->Items(904), (Names{"/Alpha", "/Beta"}));
  d->SelectRows(904, {0, 1});
  EXPECT_FALSE(d->Enabled(905));  // a folder's list is not edited
  // From a folder the names are copied, not moved: they come from the font files there, so the
  // left list stays the same and just loses its selection.
  d->Click(909);
  EXPECT_EQ(d->Items(907), (Names{"/Alpha", "/Beta"}));
  EXPECT_EQ(d->Items(904), (Names{"/Alpha", "/Beta"}));
  EXPECT_TRUE(d->Selection(904).empty());
  EXPECT_EQ(d->Chosen(903), 1);

  // Back from Always to the left list: the user list comes back first.
  d->SelectRows(907, {0});
  EXPECT_EQ(d->Text(909), " <<");
  EXPECT_EQ(d->Text(910), " >>");
  // Button 909 works in both directions: " >>" puts names into Always, " <<" takes them out to the
  // left list. A folder's list cannot receive a name, so the box returns to item 0 before /Alpha
  // is added.
  d->Click(909);
  EXPECT_EQ(d->Chosen(903), 0);
  EXPECT_EQ(d->Items(904), (Names{"/Alpha", "/Mine", "/Zapf"}));
  EXPECT_EQ(d->Items(907), Names{"/Beta"});

  // Stored while a folder is shown: the user list is the saved one.
  d->ChooseItem(903, 1);
  d->Click(901);
  d->Click(kDialogOk);
  EXPECT_EQ(FontNames(PendingJobOptions().UserFontList), (Names{"/Alpha", "/Mine", "/Zapf"}));
  EXPECT_EQ(FontNames(PendingJobOptions().AlwaysInclude), Names{"/Beta"});
  EXPECT_EQ(PendingJobOptions().SubsetFonts, 0);
}

// A watched folder's options.
TEST_F(JobDialogFixture, FolderOptionsComeFromItsStateAndGoBackToItsRecord) {
  SetList(&DefaultJobOptions().UserFontList, {"/Old"});
  DefaultJobOptions().ProcessPrologueAndEpilogue = 1;

  // Stored defaults overlaid with the folder's file.
  JobOptionsRecord fileOptions;
  fileOptions.PageWidth = 720;
  fileOptions.PageSizeUnits = 2;
  // The folder's options are first read from this file. It is written in inches, so 720 points
  // must open as 10.0000.
  ASSERT_TRUE(WriteJobOptionsFile(t.At("dprefs"), &fileOptions));
  JobOptionsRecord folderRecord;
  FolderJobOptions folder{&folderRecord, false, false, t.At("dprefs")};
  {
    // The folder's file shows in the unit it was edited in.
    JobOptionsDlgProc proc(&folder);
    MemoryDialog d(JobOptionsDialogSpec(), proc);
    d.Start();
    EXPECT_EQ(d.Chosen(1007), 2);
    EXPECT_EQ(d.Text(1005), "10.0000");
    d.Click(kDialogCancel);
  }
  fileOptions.PageWidth = 700;
  fileOptions.PageSizeUnits = 0;
  // The file is rewritten between two openings. The new values appear, so it is read again each
  // time while the folder's options are not held in memory.
  ASSERT_TRUE(WriteJobOptionsFile(t.At("dprefs"), &fileOptions));
  {
    JobOptionsDlgProc proc(&folder);
    MemoryDialog d(JobOptionsDialogSpec(), proc);
    d.Start();
    EXPECT_EQ(d.Chosen(1007), 0);
    EXPECT_EQ(d.Text(1005), "700");
    EXPECT_EQ(proc.Working().FolderOptions, 1);
    d.Click(kDialogCancel);
  }
  EXPECT_FALSE(folder.changed);
  // The width of a fresh record: showing the file and cancelling did not fill the folder's record.
  EXPECT_EQ(folderRecord.PageWidth, 612);

  // A folder using the defaults: the prologue box is off limits, Defaults keeps it.
  folder.usesDefaults = true;
  {
    JobOptionsDlgProc proc(&folder);
    MemoryDialog d(JobOptionsDialogSpec(), proc);
    d.Start();
    // This edit is undone by Defaults further down, which is why the stored width is 612 and not
    // 650.
    d.Type(1005, "650");
    d.SwitchPage(3);
    EXPECT_TRUE(d.Checked(1200));
    EXPECT_FALSE(d.Enabled(1200));
    d.Click(kJobOptionsDefaults);
    // Here Defaults leaves the prologue setting at 1, unlike in the dialog for the default
    // options, where it goes to 0.
    EXPECT_TRUE(d.Checked(1200));
    d.SwitchPage(2);
    // No list is selected, so the name goes to Always, the choice reset in SetUp. Just one script
    // is queued: the second run is closed at once, which ends the round.
    view.scripts.push_back([](MemoryDialog& f) {
      f.Type(kFontNameEdit, "New");
      f.Click(kDialogOk);
    });
    d.Click(906);
    d.SelectRows(907, {0});
    d.Click(909);  // back to the user list
    d.Click(kDialogOk);
  }
  EXPECT_TRUE(folder.changed);
  // OK leaves the options in the folder's record and marks them as held. From now on the dialog
  // starts from that record and not from the file.
  EXPECT_TRUE(folder.held);
  EXPECT_FALSE(Shell().jobOptionsPending);
  EXPECT_EQ(folderRecord.FolderOptions, 0);
  EXPECT_EQ(folderRecord.ProcessPrologueAndEpilogue, 1);
  EXPECT_EQ(folderRecord.PageWidth, 612);
  EXPECT_EQ(FontNames(folderRecord.UserFontList), (Names{"/New", "/Old"}));
  // The user font list is shared by every option set.
  EXPECT_EQ(FontNames(DefaultJobOptions().UserFontList), (Names{"/New", "/Old"}));
  // The names are equal but the blocks are separate, so freeing one record's list leaves the
  // other's valid.
  EXPECT_NE(DefaultJobOptions().UserFontList, folderRecord.UserFontList);

  // Held in memory: the record itself is edited.
  folder.changed = false;
  // Changed directly in the record. The dialog showing 300 proves that the record is the source
  // now.
  folderRecord.HWResolution = 300;
  JobOptionsDlgProc proc(&folder);
  MemoryDialog d(JobOptionsDialogSpec(), proc);
  d.Start();
  EXPECT_EQ(d.Text(1008), "300");
  d.Click(kDialogOk);
  EXPECT_FALSE(folder.changed);
  EXPECT_EQ(FontNames(folderRecord.UserFontList), (Names{"/New", "/Old"}));
}

TEST_F(JobDialogFixture, EntryPointsGoThroughTheView) {
  view.scripts.push_back([](MemoryDialog& d) {
    d.Click(1003);
    d.Click(kDialogOk);
  });
  EXPECT_EQ(RunDefaultJobOptionsDialog(), kDialogOk);
  EXPECT_EQ(view.captions, Names{"Quorinth Vapriller - Job Options"});
  EXPECT_EQ(PendingJobOptions().ASCII85EncodePages, 1);

  // Without a window nothing runs and nothing changes.
  SetView(nullptr);
  // The first half of the test raised the flag, so it is cleared to let the checks below show that
  // nothing raised it again.
  Shell().jobOptionsPending = false;
  JobOptionsRecord folderRecord;
  FolderJobOptions folder;
  folder.record = &folderRecord;
  folder.held = true;
  EXPECT_EQ(RunDefaultJobOptionsDialog(), kDialogCancel);
  EXPECT_EQ(RunFolderJobOptionsDialog(&folder), kDialogCancel);
  EXPECT_FALSE(Shell().jobOptionsPending);
  EXPECT_FALSE(folder.changed);
}

TEST_F(JobDialogFixture, TheCompatibilityPromptAtAFirstStartWithAWindow) {
  struct Case {
    std::function<void(MemoryDialog&)> answer;
    const char* stored;
  } cases[] = {
      {[](MemoryDialog& d) { d.Click(kCompat30); }, "3.0"},
      {[](MemoryDialog& d) { d.Click(kCompat21); }, "2.1"},
      {[](MemoryDialog& d) { d.Close(); }, "2.1"},
  };
  for (auto& c : cases) {
    // The file has job options but no DefaultCompatibility, which is what brings up the prompt. It
    // is rewritten in each round because the round before stored an answer.
    t.Write("config/quorvapr.conf", "[JobOptions]\nPageWidth=700\n");
    // The file was changed behind the back of the shell's settings, so they have to be read again.
    ShellSettings().Refresh();
    view.captions.clear();
    view.scripts.push_back([&c](MemoryDialog& d) {
      EXPECT_EQ(d.Focused(), kCompat21);
      c.answer(d);
      // A click on a choice ends the dialog by itself, with no OK needed. Closing it without a
      // choice counts as 2.1, the button that has the focus at the start.
      EXPECT_TRUE(d.Ended());
    });
    JobOptionsRecord r;
    // True on the start that asked, false on the next one, when the stored answer is found.
    EXPECT_TRUE(LoadJobOptions(&r));
    EXPECT_EQ(view.captions, Names{"Select Compatibility Option"});
    EXPECT_EQ(Conf("DefaultCompatibility"), c.stored);
    EXPECT_EQ(r.CompatibilityLevel, c.stored[0] == '3' ? PDFCompatibility::PDF12 : PDFCompatibility::PDF11);
    EXPECT_EQ(r.PageWidth, 700);
    // Answered once: the next start asks nothing.
    view.captions.clear();
    EXPECT_FALSE(LoadJobOptions(&r));
    EXPECT_TRUE(view.captions.empty());
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
