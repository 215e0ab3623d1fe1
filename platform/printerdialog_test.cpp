// The printer dialog's procedure, driven as a user would through the in-memory dialog.
#include "platform/printerdialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memorydialog.h"

namespace {

// The tests use these rows by index: 0 writes no file, 1 and 2 do.
const std::vector<PrinterChoice> kPrinters = {{"Laser", false}, {"Quorinth Scribex PDF", true}, {"Other PDF", true}};

// A file chooser that answers `answer` (empty: cancelled) and keeps what it was asked.
struct FakeChooser {
  std::string answer;
  std::vector<std::string> asked;
  SaveFileChooser Fn() {
    // The function keeps a pointer to this FakeChooser, so the object must outlive the procedure
    // that holds the function. The tests declare it first for that reason.
    return [this](const std::string& folder, const std::string& name, std::string* path) {
      // Folder and name are joined with a bar, so one string shows both, as in
      // "/srv/out|page.pdf", and an empty folder shows as a leading bar.
      asked.push_back(folder + "|" + name);
      if (answer.empty()) return false;
      *path = answer;
      return true;
    };
  }
};

TEST(PrinterDialog, StartsOnTheGivenPrinterWithTheFileControlsFollowingIt) {
  struct Row {
    int32_t initial;
    int32_t chosen;
    bool file;
  };
  // Both -1 and 7 lie outside the three printers and fall back to row 0, whose file controls are
  // disabled.
  for (const Row& r : std::vector<Row>{{1, 1, true}, {0, 0, false}, {-1, 0, false}, {7, 0, false}, {2, 2, true}}) {
    SCOPED_TRACE(r.initial);
    FakeChooser files;
    PrinterDialogProc proc(kPrinters, r.initial, "/tmp/a.pdf", files.Fn());
    MemoryDialog d(PrinterDialogSpec(), proc);
    d.Start();
    EXPECT_EQ(d.Items(kPrinterList), (std::vector<std::string>{"Laser", "Quorinth Scribex PDF", "Other PDF"}));
    EXPECT_EQ(d.Chosen(kPrinterList), r.chosen);
    EXPECT_EQ(d.Text(kPrinterFile), "/tmp/a.pdf");
    EXPECT_EQ(d.Enabled(kPrinterFile), r.file);
    EXPECT_EQ(d.Enabled(kPrinterBrowse), r.file);
    EXPECT_TRUE(d.Enabled(kDialogOk));
    EXPECT_EQ(d.Focused(), kPrinterList);
  }
}

TEST(PrinterDialog, OkGivesThePrinterAndItsFileOrAsksForOne) {
  struct Row {
    const char* what;
    int32_t row;          // the printer the user picks
    std::string typed;    // the file's text at OK
    std::string chooser;  // what the file chooser answers ("": cancel)
    bool ended;
    int32_t printer;
    std::string path;
    size_t asked;
  };
  const std::vector<Row> rows = {
      {"a printer without a file", 0, "", "", true, 0, "", 0},
      {"a file typed", 1, "/tmp/x.pdf", "", true, 1, "/tmp/x.pdf", 0},
      {"no file: the chooser gives one", 2, "", "/home/u/p.pdf", true, 2, "/home/u/p.pdf", 1},
      {"no file and the chooser cancelled: the dialog stays", 1, "", "", false, -1, "", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FakeChooser files;
    files.answer = r.chooser;
    // Each row starts on printer 0 with no file, so the file controls become usable only through
    // the change event of the choice below.
    PrinterDialogProc proc(kPrinters, 0, "", files.Fn());
    MemoryDialog d(PrinterDialogSpec(), proc);
    d.Start();
    ASSERT_TRUE(d.ChooseItem(kPrinterList, r.row));
    // The field starts empty, so a row without typed text needs no typing.
    if (!r.typed.empty()) {
      ASSERT_TRUE(d.Type(kPrinterFile, r.typed));
    }
    ASSERT_TRUE(d.Click(kDialogOk));
    EXPECT_EQ(d.Ended(), r.ended);
    EXPECT_EQ(files.asked.size(), r.asked);
    if (r.ended) {
      EXPECT_EQ(d.Result(), kDialogOk);
      EXPECT_EQ(proc.Pick().printer, r.printer);
      EXPECT_EQ(proc.Pick().path, r.path);
    } else {
      // A refused OK puts the focus on the file field, where the user can type the missing path.
      EXPECT_EQ(d.Focused(), kPrinterFile);
    }
  }
}

TEST(PrinterDialog, BrowseStartsInTheTypedFilesFolderAndKeepsTheTextWhenCancelled) {
  FakeChooser files;
  PrinterDialogProc proc(kPrinters, 1, "/srv/out/page.pdf", files.Fn());
  MemoryDialog d(PrinterDialogSpec(), proc);
  d.Start();
  // The answer is still empty here, so this first Browse is a cancelled one.
  ASSERT_TRUE(d.Click(kPrinterBrowse));
  EXPECT_EQ(d.Text(kPrinterFile), "/srv/out/page.pdf");
  files.answer = "/srv/other.pdf";
  // With the field emptied, the second Browse has no folder to start in and suggests the default
  // name, which is recorded as "|print.pdf".
  d.Type(kPrinterFile, "");
  ASSERT_TRUE(d.Click(kPrinterBrowse));
  EXPECT_EQ(d.Text(kPrinterFile), "/srv/other.pdf");
  EXPECT_EQ(files.asked, (std::vector<std::string>{"/srv/out|page.pdf", "|print.pdf"}));
  EXPECT_FALSE(d.Ended());
  // A printer without a file takes no Browse.
  d.ChooseItem(kPrinterList, 0);
  // Choosing row 0 made Follow disable the button, so the click is refused.
  EXPECT_FALSE(d.Click(kPrinterBrowse));
  // A double click on a row is OK.
  ASSERT_TRUE(d.DoubleClick(kPrinterList, 2));
  // Row 2 wants a file, and the field still holds the one from the second Browse: disabling the
  // field did not clear it. Accept therefore ends the dialog without asking the chooser.
  EXPECT_EQ(d.Result(), kDialogOk);
  EXPECT_EQ(proc.Pick().printer, 2);
  EXPECT_EQ(proc.Pick().path, "/srv/other.pdf");
}

TEST(PrinterDialog, CancelAndCloseEndWithoutAPickAndNoPrintersNeedNoDialog) {
  for (bool close : {false, true}) {
    // No chooser is needed, since neither Cancel nor closing reaches Browse.
    PrinterDialogProc proc(kPrinters, 1, "/tmp/a.pdf", nullptr);
    MemoryDialog d(PrinterDialogSpec(), proc);
    d.Start();
    if (close)
      d.Close();
    else
      d.Click(kDialogCancel);
    EXPECT_TRUE(d.Ended());
    EXPECT_EQ(d.Result(), kDialogCancel);
    // The printer is still the default -1, because only Accept stores a pick.
    EXPECT_EQ(proc.Pick().printer, -1);
  }
  // Without printers OK cannot be pressed, and RunPrinterDialog shows nothing.
  PrinterDialogProc none({}, 0, "", nullptr);
  MemoryDialog d(PrinterDialogSpec(), none);
  d.Start();
  EXPECT_FALSE(d.Enabled(kDialogOk));
  EXPECT_FALSE(d.Click(kDialogOk));
  bool ran = false;
  PrinterPick pick;
  // The host function would answer OK, so false can only come from the check for an empty list,
  // and ran shows that the host was not called.
  EXPECT_FALSE(RunPrinterDialog([&](const DialogSpec&, DialogProc&) { ran = true; return kDialogOk; }, {}, 0, "",
                                nullptr, &pick));
  EXPECT_FALSE(ran);
  // A host's OK reaches the pick.
  EXPECT_TRUE(RunPrinterDialog(
      [](const DialogSpec& spec, DialogProc& proc) {
        // This lambda plays the host. The path is given at the start, so OK ends the dialog
        // although the chooser is null.
        MemoryDialog m(spec, proc);
        m.Start();
        m.Click(kDialogOk);
        return m.Result();
      },
      kPrinters, 1, "/tmp/b.pdf", nullptr, &pick));
  EXPECT_EQ(pick.printer, 1);
  EXPECT_EQ(pick.path, "/tmp/b.pdf");
}

}  // namespace
