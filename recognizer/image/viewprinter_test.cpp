/*
 * Runs the bitmap view without a display: printing, painting, a change of bitmap and saving.
 * Prints go either to a recording context, whose lines give the exact order of the device calls,
 * or to the real PDF printer, whose file is read back by external tools. The printer comes from a
 * chooser set on the view or, without one, from the window's scripted dialog over registered fake
 * printers. Since a print deletes its context before it returns, the recording and the count of
 * living printers are kept outside the context, where the tests can still read them. The print
 * tests cover success, cancel and failure, and check that nothing is left open or busy.
 */
#include "recognizer/image/viewprinter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pdfprinter/printercontext.h"
#include "platform/recordingcontext.h"
#include "recognizer/app/driverblocks.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageformats.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

// A recording printer that tells when it is gone.
class CountedPrinter : public dc::DeviceContext {
 public:
  // Both pointers are borrowed and must outlive the printer, whose destructor still writes to the
  // count. The count goes up here and down there, so 0 after a print means that the context was
  // deleted.
  CountedPrinter(dc::RecordingContext* record, int32_t* alive) : record_(record), alive_(alive) { ++*alive_; }
  ~CountedPrinter() override { --*alive_; }
  // This and the calls below are passed on unchanged, including the answer, so a refusal scripted
  // on the record reaches the printing code as the printer's own.
  int32_t StartDoc(const std::string& n) override { return record_->StartDoc(n); }
  int32_t EndDoc() override { return record_->EndDoc(); }
  int32_t AbortDoc() override { return record_->AbortDoc(); }
  int32_t StartPage() override { return record_->StartPage(); }
  int32_t EndPage() override { return record_->EndPage(); }
  bool ResetDC(const dc::DevMode& m) override { return record_->ResetDC(m); }
  int32_t ExtEscape(int32_t e, int32_t is, const void* i, int32_t os, void* o) override {
    return record_->ExtEscape(e, is, i, os, o);
  }
  int32_t GetDeviceCaps(int32_t i) override { return record_->GetDeviceCaps(i); }
  int32_t SetDIBitsToDevice(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                            const dc::Band& b) override {
    return record_->SetDIBitsToDevice(x, y, w, h, sx, sy, b);
  }
  int32_t StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                        const dc::Band& b, uint32_t rop) override {
    return record_->StretchDIBits(x, y, w, h, sx, sy, sw, sh, b, rop);
  }
  bool FillRect(const dc::Rect& r, dc::Colour c) override { return record_->FillRect(r, c); }
  void SetPen(int32_t w, dc::Colour c) override { record_->SetPen(w, c); }
  void MoveTo(int32_t x, int32_t y) override { record_->MoveTo(x, y); }
  bool LineTo(int32_t x, int32_t y) override { return record_->LineTo(x, y); }
  int32_t SetBkMode(int32_t m) override { return record_->SetBkMode(m); }
  dc::Colour SetBkColor(dc::Colour c) override { return record_->SetBkColor(c); }
  dc::Colour SetTextColor(dc::Colour c) override { return record_->SetTextColor(c); }
  uint32_t SetTextAlign(uint32_t a) override { return record_->SetTextAlign(a); }
  uint32_t GetTextAlign() override { return record_->GetTextAlign(); }
  bool SetTextJustification(int32_t e, int32_t b) override { return record_->SetTextJustification(e, b); }
  int32_t SetTextCharacterExtra(int32_t e) override { return record_->SetTextCharacterExtra(e); }
  dc::FontHandle CreateFontIndirect(const dc::LogFont& f) override { return record_->CreateFontIndirect(f); }
  dc::FontHandle SelectFont(dc::FontHandle f) override { return record_->SelectFont(f); }
  bool DeleteFont(dc::FontHandle f) override { return record_->DeleteFont(f); }
  bool GetFontRequest(dc::FontHandle f, dc::LogFont* o) override { return record_->GetFontRequest(f, o); }
  std::string GetTextFace() override { return record_->GetTextFace(); }
  bool GetTextMetrics(dc::TextMetrics* o) override { return record_->GetTextMetrics(o); }
  bool GetTextExtentPoint(const std::string& t, dc::Size* o) override { return record_->GetTextExtentPoint(t, o); }
  bool GetCharWidth(uint32_t f, uint32_t l, int32_t* w) override { return record_->GetCharWidth(f, l, w); }
  bool TextOut(int32_t x, int32_t y, const std::string& t) override { return record_->TextOut(x, y, t); }
  bool ExtTextOut(int32_t x, int32_t y, const std::string& t, const int32_t* dx) override {
    return record_->ExtTextOut(x, y, t, dx);
  }

 private:
  dc::RecordingContext* record_;
  int32_t* alive_;
};

// The dialog's answer: cancel, a recording printer, or a printer without a context.
class Chooser : public kwPrinterChooser {
 public:
  // kNoContext has no branch of its own in Choose: it returns true and leaves the printer null,
  // which the view must treat as a failure and not as a cancel.
  enum class Answer { kCancel, kPrinter, kNoContext };
  Answer answer = Answer::kPrinter;
  dc::RecordingContext record;
  int32_t alive = 0;
  // Counts the calls of Choose, to show that one print asks once.
  int32_t asked = 0;
  bool Choose(ViewWindowHost*, std::unique_ptr<dc::DeviceContext>* printer) override {
    ++asked;
    if (answer == Answer::kCancel) return false;
    if (answer == Answer::kPrinter) *printer = std::make_unique<CountedPrinter>(&record, &alive);
    return true;
  }
};

class ViewPrinterTest : public RecTest {
 protected:
  // The image measures 2 x 1 inches: 200 x 100 pixels at 100 dpi. The paper, page and scroll
  // numbers expected below follow from these values.
  void SetUp() override {
    RecTest::SetUp();
    BStartup();
    ASSERT_EQ(BCreate(200, 100, 1, &image_), kStatusOk);
    BGetBitmap(image_)->SetXResolution(100);
    BGetBitmap(image_)->SetYResolution(100);
  }
  void TearDown() override {
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
  BitmapHandle image_ = 0;
};

// Each row stops the print at another step. Whatever the step, the chooser is asked once, the
// context is deleted and the busy state is taken back; the status and the number of calls recorded
// tell the rows apart.
TEST_F(ViewPrinterTest, PrintingMakesOneDocumentOfOnePageOrNothing) {
  struct Row {
    const char* name;
    Chooser::Answer answer;
    const char* refuse;  // a call the printer refuses, or null
    Status expected;
    // Calls made, not calls that succeeded: a refused StartDoc still counts as one document, and a
    // refused StartPage as one page.
    int32_t documents, pages;
  } rows[] = {
      {"printed", Chooser::Answer::kPrinter, nullptr, kStatusOk, 1, 1},
      {"cancelled", Chooser::Answer::kCancel, nullptr, kStatusOk, 0, 0},
      {"no context", Chooser::Answer::kNoContext, nullptr, kStatusViewPrintFailed, 0, 0},
      {"the document refused", Chooser::Answer::kPrinter, "StartDoc", kStatusViewPrintFailed, 1, 0},
      {"the page refused", Chooser::Answer::kPrinter, "StartPage", kStatusViewPrintFailed, 1, 1},
      {"the end refused", Chooser::Answer::kPrinter, "EndDoc", kStatusViewPrintFailed, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwViewPrinter view(image_);
    HeadlessViewWindow window(300, 200);
    ASSERT_EQ(view.Show(&window), kStatusOk);
    window.Open(&view);
    Chooser chooser;
    chooser.answer = row.answer;
    // The named call answers 0. For StartDoc and EndDoc that counts as a failure, since
    // PrintBitmapView accepts only values above 0.
    if (row.refuse) chooser.record.Script(row.refuse, 0);
    view.SetPrinterChooser(&chooser);
    EXPECT_EQ(view.Print(), row.expected);
    EXPECT_EQ(chooser.asked, 1);
    // Holds for the failed prints too: the context is gone by the time Print returns.
    EXPECT_EQ(chooser.alive, 0);
    EXPECT_EQ(window.BusyDepth(), 0);
    EXPECT_EQ(static_cast<int32_t>(chooser.record.LinesOf("StartDoc").size()), row.documents);
    EXPECT_EQ(static_cast<int32_t>(chooser.record.LinesOf("StartPage").size()), row.pages);
    if (row.documents) {
      EXPECT_EQ(chooser.record.LinesOf("StartDoc")[0], "StartDoc Print1: Printing");
    }
    // The order is checked only for the row that printed; a refused call cuts the sequence short.
    if (!row.refuse && row.documents) {
      // The page holds BPrintPage's transfers: the whole bitmap at 300 units an inch.
      const auto& lines = chooser.record.Lines();
      std::vector<std::string> calls;
      // Keeps the call's name, the text up to the first space. A line without arguments has no
      // space, and substr then keeps it whole.
      for (const auto& l : lines) calls.push_back(l.substr(0, l.find(' ')));
      // Five calls are the least a printed page needs: ResetDC, StartDoc, StartPage, EndPage and
      // EndDoc. The check also guards the indexing below.
      ASSERT_GE(calls.size(), 5u);
      // The paper of the image's size (200 x 100 pixels at 100 dpi in tenths of millimetres) comes first.
      EXPECT_EQ(lines.front(), "ResetDC 508 254");
      EXPECT_EQ(calls[1], "StartDoc");
      EXPECT_EQ(calls[2], "StartPage");
      EXPECT_EQ(calls[calls.size() - 2], "EndPage");
      EXPECT_EQ(calls.back(), "EndDoc");
      EXPECT_EQ(chooser.record.LinesOf("StretchDIBits").size(), 1u);
      // rfind from position 0 tests for a prefix, so the arguments after the source size are left
      // open. The target is 200 / 100 * 300 = 600 by 100 / 100 * 300 = 300 units, the source the
      // full 200 x 100 pixels.
      EXPECT_EQ(chooser.record.LinesOf("StretchDIBits")[0].rfind("StretchDIBits 0 0 600 300 0 0 200 100", 0), 0u);
    }
  }
  // Without a dialog the print is cancelled.
  kwViewPrinter headless(image_);
  EXPECT_EQ(headless.Print(), kStatusOk);
}

// The application's printers: two of them, the second writing a file.
class FakePrinters : public kwPrinterServices {
 public:
  // When false, Open still records the call but returns null, as for a printer that is listed and
  // cannot be had.
  bool openable = true;
  std::vector<std::string> opened;
  dc::RecordingContext record;
  int32_t alive = 0;
  // The initial choice is 1 and not 0, so a test can see that it is passed on to the dialog and
  // not left at its default.
  std::vector<PrinterChoice> Printers(int32_t* initial) override {
    *initial = 1;
    return {{"Laser", false}, {"Quorinth Scribex PDF", true}};
  }
  std::unique_ptr<dc::DeviceContext> Open(int32_t printer, const std::string& path) override {
    opened.push_back(std::to_string(printer) + " " + path);
    if (!openable) return nullptr;
    return std::make_unique<CountedPrinter>(&record, &alive);
  }
};

// Takes the path through the registered services. The rows fail or cancel at successive points,
// and the dialog count together with the list of opened printers shows how far each one came.
TEST_F(ViewPrinterTest, WithoutAChooserTheWindowsDialogPicksARegisteredPrinter) {
  struct Row {
    const char* name;
    bool registered;
    bool answer;        // the dialog's OK
    int32_t printer;    // the pick
    bool openable;
    Status expected;
    int32_t dialogs;
    // The expected Open calls as "index path". It is empty for the pick of 5: with two printers
    // listed, Choose returns before Open, and the missing context makes the status 9018.
    std::vector<std::string> opened;
    int32_t documents;
  } rows[] = {
      {"no printers registered", false, true, 1, true, kStatusOk, 0, {}, 0},
      {"the dialog cancelled", true, false, 1, true, kStatusOk, 1, {}, 0},
      {"a printer picked", true, true, 1, true, kStatusOk, 1, {"1 /tmp/view.pdf"}, 1},
      {"the printer cannot be opened", true, true, 0, false, kStatusViewPrintFailed, 1, {"0 /tmp/view.pdf"}, 0},
      {"a pick out of the list", true, true, 5, true, kStatusViewPrintFailed, 1, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePrinters printers;
    printers.openable = row.openable;
    // The services live for one pass of the loop, and the registration is only a pointer to them.
    // The next pass replaces it, and the call after the loop clears the last one.
    RegisterPrinterServices(row.registered ? &printers : nullptr);
    kwViewPrinter view(image_);
    HeadlessViewWindow window(300, 200);
    ASSERT_EQ(view.Show(&window), kStatusOk);
    window.Open(&view);
    std::vector<std::string> shown;
    // Stands in for the user. It notes the names offered and fills in the pick even when the
    // answer is a cancel, so the cancelled row shows that a pick is ignored without OK.
    window.AnswerPrinterDialog([&](const std::vector<PrinterChoice>& list, int32_t initial, PrinterPick* pick) {
      for (const PrinterChoice& p : list) shown.push_back(p.name);
      EXPECT_EQ(initial, 1);
      pick->printer = row.printer;
      pick->path = "/tmp/view.pdf";
      return row.answer;
    });
    EXPECT_EQ(view.Print(), row.expected);
    EXPECT_EQ(window.PrinterDialogs(), row.dialogs);
    // Without registered printers the dialog is not opened, so there are no names to compare.
    if (row.dialogs) {
      EXPECT_EQ(shown, (std::vector<std::string>{"Laser", "Quorinth Scribex PDF"}));
    }
    EXPECT_EQ(printers.opened, row.opened);
    EXPECT_EQ(printers.alive, 0);
    EXPECT_EQ(window.BusyDepth(), 0);
    EXPECT_EQ(static_cast<int32_t>(printers.record.LinesOf("StartDoc").size()), row.documents);
    // No call is scripted to fail here, so each document started must also have been ended.
    EXPECT_EQ(static_cast<int32_t>(printers.record.LinesOf("EndDoc").size()), row.documents);
  }
  RegisterPrinterServices(nullptr);
  // A window that is not there cancels.
  FakePrinters printers;
  RegisterPrinterServices(&printers);
  // Printers are registered this time, so it is the missing owner alone that cancels, before
  // anything is listed or opened.
  EXPECT_EQ(PrintBitmapView(nullptr, nullptr, image_), kStatusOk);
  EXPECT_TRUE(printers.opened.empty());
  RegisterPrinterServices(nullptr);
}

// The shell's "command -v" exits with 0 when it finds the program; tests that need outside tools
// skip themselves otherwise.
bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The PDF printer writing to a file the caller names.
class PdfFile : public kwPrinterChooser {
 public:
  explicit PdfFile(std::string path) : path_(std::move(path)) {}
  bool Choose(ViewWindowHost*, std::unique_ptr<dc::DeviceContext>* printer) override {
    auto pdf = std::make_unique<pdfprinter::PrinterContext>("Quorinth Scribex PDF");
    // A refused path answers true without a printer, so the print fails with 9018. Answering false
    // would look like a cancel, and Print would return kStatusOk with no file written.
    if (DriverAnswerStatus(SendDriverTextBlock(pdf.get(), path_.c_str(), 0, 0)) != kStatusOk) return true;
    *printer = std::move(pdf);
    return true;
  }

 private:
  std::string path_;
};

// The view is never shown, so there is no window: a chooser of its own is enough to print, and the
// busy calls are skipped.
TEST_F(ViewPrinterTest, APrintToAPdfFileIsOnePageOfTheImagesSize) {
  if (!Have("pdfinfo") || !Have("qpdf")) GTEST_SKIP() << "poppler-utils or qpdf missing";
  std::string pdf = home_.At("view.pdf");
  kwViewPrinter view(image_);
  PdfFile chooser(pdf);
  view.SetPrinterChooser(&chooser);
  ASSERT_EQ(view.Print(), kStatusOk);
  // qpdf checks the structure of the file, and an exit status of 0 means it found no errors;
  // pdfinfo then gives the page count and size.
  EXPECT_EQ(std::system(("qpdf --check '" + pdf + "' >/dev/null").c_str()), 0);
  FILE* p = popen(("pdfinfo '" + pdf + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string info;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) info += buffer;
  pclose(p);
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  // 200 x 100 pixels at 100 dpi: 2 x 1 inches.
  EXPECT_NE(info.find("Page size:       144 x 72 pts"), std::string::npos) << info;
}

// Follows the scroll ranges and the painting through a change of bitmap.
TEST_F(ViewPrinterTest, SetBitmapTakesItsRectangleAndPaintDrawsTheVisiblePart) {
  kwViewPrinter view(image_);
  HeadlessViewWindow window(120, 80);
  ASSERT_EQ(view.Show(&window), kStatusOk);
  window.Open(&view);
  EXPECT_EQ(view.ImageExtent().right, 200);
  EXPECT_EQ(view.ImageExtent().bottom, 100);
  // The range is what the window cannot show: 200 - 120 = 80 across and 100 - 80 = 20 down.
  EXPECT_EQ(view.HorizontalMaximum(), 80);
  EXPECT_EQ(view.VerticalMaximum(), 20);
  BitmapHandle other = 0;
  ASSERT_EQ(BCreate(64, 32, 8, &other), kStatusOk);
  ASSERT_EQ(view.SetBitmap(other), kStatusOk);
  EXPECT_EQ(view.ImageExtent().right, 64);
  // 64 pixels fit into the width of 120, so nothing is left to scroll. The range is 0, not
  // negative.
  EXPECT_EQ(view.HorizontalMaximum(), 0);
  std::vector<std::string> lines = window.Paint(nullptr);
  int32_t painted = 0;
  for (const auto& l : lines)
    if (l.rfind("PaintImage", 0) == 0) ++painted;
  // One paint of the window must draw the image once.
  EXPECT_EQ(painted, 1);
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

TEST_F(ViewPrinterTest, SaveAsWritesTheBitmapThroughTheImageWriter) {
  home_.MakeFolder("plugins");
  SetImagePluginsFolder(home_.At("plugins").c_str());
  kwViewPrinter view(image_);
  std::string path = home_.At("saved.tif");
  ASSERT_EQ(view.SaveAs(path.c_str()), kStatusOk);
  std::string bytes = home_.Read("saved.tif");
  // Guards the substr below and stops the test at an empty or cut-off file.
  ASSERT_GE(bytes.size(), 4u);
  // A little-endian TIFF starts with "II", then 42 as two bytes: '*' and zero. The length is given
  // because a string built from the literal alone would end before that zero.
  EXPECT_EQ(bytes.substr(0, 4), std::string("II*\0", 4));
  // The writer's own refusals come back as they are: no format for the extension.
  EXPECT_NE(view.SaveAs(home_.At("saved.nothing").c_str()), kStatusOk);
  // A path longer than the request holds is refused before anything is written.
  std::string longPath = home_.At(std::string(4100, 'x') + ".tif");
  EXPECT_EQ(view.SaveAs(longPath.c_str()), kStatusBadArgument);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
