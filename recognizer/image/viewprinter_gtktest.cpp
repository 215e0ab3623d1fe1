// The print of a view through its GTK window's printer dialog: File > Print,
// a printer picked, OK, and the PDF printer's file read back by pdfinfo.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pdfprinter/printercontext.h"
#include "platform/gtk/gtktesting.h"
#include "platform/gtk/gtkviewwindow.h"
#include "recognizer/app/driverblocks.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/debugview.h"
#include "recognizer/image/imagetests.h"
#include "recognizer/testks/recenv.h"

namespace {

// The printers the dialog offers: one without a context, the PDF printer writing the file picked.
class TestPrinters : public kwPrinterServices {
 public:
  // One "index path" entry for each Open call, refused ones included.
  std::vector<std::string> opened;
  std::vector<PrinterChoice> Printers(int32_t* initial) override {
    *initial = 0;
    return {{"Laser", false}, {"Quorinth Scribex PDF", true}};
  }
  // The call is recorded before the index is checked, so the tests can tell a printer that was
  // asked and had no context from one that was not asked at all.
  std::unique_ptr<dc::DeviceContext> Open(int32_t printer, const std::string& path) override {
    opened.push_back(std::to_string(printer) + " " + path);
    if (printer != 1) return nullptr;
    auto pdf = std::make_unique<pdfprinter::PrinterContext>("Quorinth Scribex PDF");
    // The output path travels to the PDF context as a driver text block, before the context is
    // handed over and StartDoc runs on it. A refused block becomes a null context, which the print
    // reports as 9018.
    if (DriverAnswerStatus(SendDriverTextBlock(pdf.get(), path.c_str(), 0, 0)) != kStatusOk) return nullptr;
    return pdf;
  }
};

// Error output is merged into the result, so a failed expectation prints pdfinfo's own complaint.
// The result is empty when the command cannot be started.
std::string PdfInfo(const std::string& pdf) {
  std::string info;
  FILE* p = popen(("pdfinfo " + Quote(pdf) + " 2>&1").c_str(), "r");
  if (!p) return info;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) info += buffer;
  pclose(p);
  return info;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The -1 ends the index list. The selection does not take over the path, so it is freed here.
void SelectRow(GtkWidget* tree, int row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), path);
  gtk_tree_path_free(path);
}

// A page of 200 x 100 pixels at 100 dpi, a black block at x 20..59, y 10..49,
// in the debug viewer's window with its menus.
class ViewPrintWindowTest : public RecTest {
 protected:
  // The printers are registered and the menus filled before the window is made, as the window is
  // built from menu_. Its command callback stands in for the application: it runs Print on
  // kFilePrint and keeps the status for the test to compare.
  void SetUp() override {
    RecTest::SetUp();
    BStartup();
    image_ = MakeBlockPage(200, 100, 20, 10, 60, 50);
    ASSERT_NE(image_, 0);
    BGetBitmap(image_)->SetXResolution(100);
    BGetBitmap(image_)->SetYResolution(100);
    RegisterPrinterServices(&printers_);
    view_ = std::make_unique<kwDebugView>(image_);
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(image_, &info), kStatusOk);
    view_->SetImageExtent(info.rect);
    menu_ = MakeDebugMenu();
    view_->TakeMenus(&menu_);
    view_->UpdateMenus();
    window_ = std::make_unique<GtkViewWindow>("page", 320, 200, &menu_, [this](int32_t id) {
      if (id == kFilePrint) printed_.push_back(view_->Print());
    });
    view_->Attach(window_.get());
    window_->Open(view_.get());
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // The tests start only once the window's pixels can be read, that is, when it has really been
    // drawn.
    ASSERT_TRUE(gtktesting::WaitUntil([&] { return window_->ReadPixels(&w, &h, &rgb); }));
  }
  // The registration is withdrawn first, since it points at the member printers_. View and window
  // go next, then pending GTK events are run, and the bitmaps are freed only when no view refers
  // to them any more.
  void TearDown() override {
    RegisterPrinterServices(nullptr);
    view_.reset();
    window_.reset();
    gtktesting::Flush();
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
  // File > Print as the user chooses it.
  void ChoosePrint() {
    // Menu items are found by widget name, "menu" followed by the command id.
    GtkWidget* item = gtktesting::FindByName(window_->Window(), "menu" + std::to_string(kFilePrint));
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
  }

  TestPrinters printers_;
  BitmapHandle image_ = 0;
  std::vector<MenuSpec> menu_;
  std::unique_ptr<kwDebugView> view_;
  std::unique_ptr<GtkViewWindow> window_;
  std::vector<Status> printed_;
};

// Drives the real dialog from menu to finished file. The handler for the dialog has to be set
// before ChoosePrint, because the modal dialog holds up that call until it is answered; when
// ChoosePrint returns, the print is over and its status is in printed_.
TEST_F(ViewPrintWindowTest, ThePrinterPickedWritesOnePageOfTheImagesSize) {
  if (!Sh("command -v pdfinfo >/dev/null 2>&1")) GTEST_SKIP() << "poppler-utils missing";
  struct Row {
    const char* name;
    bool typed;  // the file typed into the dialog, else given through Browse's chooser
  } rows[] = {{"a typed file", true}, {"a file from the chooser", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row has its own file name, so the first row's PDF cannot satisfy the checks of the
    // second.
    std::string pdf = home_.At(std::string(row.typed ? "typed" : "chosen") + ".pdf");
    printers_.opened.clear();
    printed_.clear();
    // Set inside the handler; without it, a dialog that did not appear would leave the handler's
    // expectations silently unchecked.
    bool shown = false;
    gtktesting::OnNextModal([&](GtkWidget* dialog) {
      shown = true;
      EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Print");
      EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dialog))), window_->Window());
      GtkWidget* list = gtktesting::ControlWidget(dialog, kPrinterList);
      GtkWidget* file = gtktesting::ControlWidget(dialog, kPrinterFile);
      ASSERT_NE(list, nullptr);
      ASSERT_NE(file, nullptr);
      // The first printer writes no file: the file controls are grey until the PDF printer is picked.
      EXPECT_FALSE(gtk_widget_is_sensitive(file));
      // Row 1 is the PDF printer, whose entry in the list says it writes a file; picking it is
      // what enables the file controls.
      SelectRow(list, 1);
      EXPECT_TRUE(gtk_widget_is_sensitive(file));
      EXPECT_TRUE(gtk_widget_is_sensitive(gtktesting::ControlWidget(dialog, kPrinterBrowse)));
      if (row.typed) {
        gtk_entry_set_text(GTK_ENTRY(file), pdf.c_str());
        // The restyled controls show from the next frame on.
        gtktesting::Settle(dialog);
        gtktesting::WaitForFrame(dialog);
        gtktesting::SaveScreenshot(dialog, "printerdialog");
      } else {
        gtktesting::OnNextModal([&](GtkWidget* chooser) { EXPECT_TRUE(gtktesting::AnswerChooser(chooser, pdf)); });
      }
      gtk_button_clicked(GTK_BUTTON(gtktesting::ControlWidget(dialog, kDialogOk)));
    });
    ChoosePrint();
    EXPECT_TRUE(shown);
    EXPECT_EQ(printed_, std::vector<Status>{kStatusOk});
    // Exactly one Open, with the index of the picked row and the path unchanged.
    EXPECT_EQ(printers_.opened, std::vector<std::string>{"1 " + pdf});
    std::string info = PdfInfo(pdf);
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    // 200 x 100 pixels at 100 dpi: 2 x 1 inches.
    EXPECT_NE(info.find("Page size:       144 x 72 pts"), std::string::npos) << info;
  }
  gtktesting::SaveScreenshot(window_->Window(), "viewprinter");
}

// Two ways to end without a document, told apart by status: a cancel is kStatusOk, and a chosen
// printer that yields no context is 9018.
TEST_F(ViewPrintWindowTest, CancelOrAPrinterWithoutAContextPrintsNothing) {
  struct Row {
    const char* name;
    int row;        // the printer picked
    bool ok;        // OK, else Cancel
    Status status;
    // The first printer takes no file, so its path is empty and the entry is "0 " with nothing
    // after the space.
    std::vector<std::string> opened;
  } rows[] = {
      {"cancelled", 1, false, kStatusOk, {}},
      {"a printer without a context", 0, true, kStatusViewPrintFailed, {"0 "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string pdf = home_.At("never.pdf");
    printers_.opened.clear();
    printed_.clear();
    gtktesting::OnNextModal([&](GtkWidget* dialog) {
      SelectRow(gtktesting::ControlWidget(dialog, kPrinterList), row.row);
      // Only the PDF printer's row enables the file entry, so only there is a name typed. The
      // cancelled row thus has a complete choice, and it is the Cancel button alone that stops the
      // print.
      if (row.row == 1) gtk_entry_set_text(GTK_ENTRY(gtktesting::ControlWidget(dialog, kPrinterFile)), pdf.c_str());
      gtk_button_clicked(GTK_BUTTON(gtktesting::ControlWidget(dialog, row.ok ? kDialogOk : kDialogCancel)));
    });
    ChoosePrint();
    EXPECT_EQ(printed_, std::vector<Status>{row.status});
    EXPECT_EQ(printers_.opened, row.opened);
    // In the cancelled row the name was typed into the dialog, yet no file may appear under it.
    EXPECT_FALSE(Exists(pdf));
  }
}

}  // namespace
