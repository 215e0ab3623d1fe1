#include "recognizer/app/pagedraw.h"

#include <sstream>
#include <string>
#include <vector>

#include "platform/recordingcontext.h"
#include "recognizer/app/pdfexporter.h"
#include "recognizer/app/testpages.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/standins/messageargs.h"

namespace {

dc::RecordingContext* g_context = nullptr;
dc::DeviceContext* MakeRecording(const char*, const char*, const char*) { return g_context; }
void DropRecording(dc::DeviceContext*) {}

std::vector<int>& Progress() {
  static std::vector<int> codes;
  return codes;
}
void NoteProgress(Status code, const char* text) {
  if (text && std::string(text) == "$") Progress().push_back(code);
}

std::vector<int32_t> Numbers(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  std::vector<int32_t> numbers;
  in >> word;
  while (in >> word && word != "band") numbers.push_back(std::atoi(word.c_str()));
  return numbers;
}

class PDFPageDrawTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    g_context = &context_;
    SetPrinterContextMaker({MakeRecording, DropRecording});
    SetPageImageOpener(testpages::OpenTestImage);
    SetMessageCallback(NoteProgress);
    Progress().clear();
    home_.Write("out.pdf", "%PDF");  // the driver's file, as the wait wants it
  }
  void TearDown() override {
    for (kwPage* p : pages_) {
      p->ResetPage(true);
      delete p;
    }
    DocTest::TearDown();
  }
  // A page of the image's size (1/1200 inch) with the image opened.
  kwPage* Page(int w, int h, int depth, int dpi) {
    kwPage* page = new kwPage(nullptr);
    pages_.push_back(page);
    EXPECT_EQ(page->MakeLayers(), kStatusOk);
    page->SetRect(nullptr, kwRect(0, static_cast<int16_t>(h * 1200 / dpi), 0, static_cast<int16_t>(w * 1200 / dpi)));
    std::string name = std::to_string(w) + "-" + std::to_string(h) + "-" + std::to_string(depth) + "-" +
                       std::to_string(dpi) + ".tif";
    EXPECT_EQ(page->ImageFile().SetFromPath(home_.At(name).c_str(), 2), kStatusOk);
    EXPECT_EQ(page->LoadImage(false, kwFileSpec()), kStatusOk);
    return page;
  }
  // The lines after StartPage up to EndPage, the transfers summed up:
  // "TRANSFER x w rows bands" for each run of one kind.
  std::vector<std::string> PageCalls(size_t pageIndex) const {
    std::vector<std::string> out;
    size_t page = 0;
    bool in = false;
    for (const std::string& line : context_.Lines()) {
      if (line == "StartPage") {
        in = page++ == pageIndex;
        continue;
      }
      if (!in) continue;
      if (line == "EndPage") break;
      std::string call = line.substr(0, line.find(' '));
      if (call == "SetDIBitsToDevice" || call == "StretchDIBits") {
        std::vector<int32_t> n = Numbers(line);
        std::string head = call + " " + std::to_string(n[0]) + " " + std::to_string(n[2]);
        if (out.empty() || out.back().rfind(head + " ", 0) != 0) {
          EXPECT_EQ(n[1], 0) << "the first band starts at the top: " << line;
          out.push_back(head + " 0 0");
        }
        std::istringstream last(out.back());
        std::string c;
        int32_t x, w, rows, bands;
        last >> c >> x >> w >> rows >> bands;
        EXPECT_EQ(n[1], rows) << "bands follow one another: " << line;
        out.back() = head + " " + std::to_string(rows + n[3]) + " " + std::to_string(bands + 1);
      } else if (call == "ExtEscape") {
        out.push_back(line);
      } else if (call != "SetBkMode") {
        out.push_back(call);
      }
    }
    return out;
  }

  dc::RecordingContext context_;
  std::vector<kwPage*> pages_;
};

TEST_F(PDFPageDrawTest, ImageOnlyPagesArePrimedOnceAndDrawnWhole) {
  PDFExporter exporter(nullptr);
  ASSERT_EQ(exporter.OpenForType(home_.At("out.pdf").c_str(), 1), kStatusOk);
  kwPage* letter = Page(2550, 3300, 1, 300);
  ASSERT_EQ(exporter.WritePage(letter, 0, 50), kStatusOk);
  ASSERT_EQ(exporter.WritePage(letter, 50, 50), kStatusOk);
  EXPECT_FALSE(exporter.FontPrimingPending());
  // 33 bands of 102 rows of 320 bytes, the whole page at the device's 300 units an inch.
  const std::vector<std::string> page = {"SetDIBitsToDevice 0 2550 3300 33"};
  std::vector<std::string> first = {"ExtEscape 4315 4", "ExtEscape 4315 4"};
  first.insert(first.end(), page.begin(), page.end());
  EXPECT_EQ(PageCalls(0), first);
  EXPECT_EQ(PageCalls(1), page);
  ASSERT_EQ(context_.Escapes().size(), 11u);  // 4 before the pages, 4 + 3 for the pages
  EXPECT_EQ(exporter.Close(), kStatusOk);
  // One step a page.
  EXPECT_EQ(Progress(), (std::vector<int>{50, 100}));
}

TEST_F(PDFPageDrawTest, ImagesOfOtherResolutionsAndDepthsFillThePage) {
  struct Case {
    int w, h, depth, dpi;
    std::vector<std::string> calls;
  } cases[] = {
      {1700, 2200, 1, 200, {"StretchDIBits 0 2550 3300 15"}},      // 151 rows of 216 bytes a band
      {2550, 3300, 8, 300, {"SetDIBitsToDevice 0 2550 3300 275"}},  // 12 rows of 2552 bytes
      {1275, 1650, 24, 150, {"StretchDIBits 0 2550 3300 207"}},    // 8 rows of 3828 bytes
      {944, 1181, 1, 300, {"SetDIBitsToDevice 0 944 1181 5"}},      // 273 rows of 120 bytes
  };
  for (const Case& c : cases) {
    context_.Clear();
    PDFExporter exporter(nullptr);
    ASSERT_EQ(exporter.OpenForType(home_.At("out.pdf").c_str(), 1), kStatusOk);
    ASSERT_EQ(exporter.WritePage(Page(c.w, c.h, c.depth, c.dpi), 0, 100), kStatusOk);
    std::vector<std::string> calls = PageCalls(0);
    ASSERT_GE(calls.size(), 2u);
    calls.erase(calls.begin(), calls.begin() + 2);  // the priming
    EXPECT_EQ(calls, c.calls) << c.w << "x" << c.h << "x" << c.depth;
  }
}

TEST_F(PDFPageDrawTest, APageWithoutObjectsDrawsNothingButItsImage) {
  kwPage* page = Page(600, 800, 1, 300);
  struct Case {
    int32_t type;
    size_t transfers;
  };
  for (const Case& c : {Case{0, 0}, Case{2, 2}}) {
    context_.Clear();
    PDFExporter exporter(nullptr);
    ASSERT_EQ(exporter.OpenForType(home_.At("out.pdf").c_str(), c.type), kStatusOk);
    EXPECT_EQ(exporter.WritePage(page, 0, 100), kStatusOk) << c.type;
    EXPECT_EQ(context_.LinesOf("SetDIBitsToDevice").size(), c.transfers) << c.type;
    EXPECT_TRUE(context_.LinesOf("FillRect").empty());
    EXPECT_TRUE(context_.LinesOf("TextOut").empty());
    EXPECT_FALSE(exporter.FontPrimingPending());
  }
  Progress().clear();
  // A page without its image; a page that is no page; a stop.
  context_.Clear();
  PDFExporter exporter(nullptr);
  ASSERT_EQ(exporter.OpenForType(home_.At("out.pdf").c_str(), 1), kStatusOk);
  kwPage bare(nullptr);
  bare.SetRect(nullptr, kwRect(0, 1200, 0, 1200));
  EXPECT_EQ(DrawPDFPage(exporter, &bare), kStatusWrongObject);
  EXPECT_EQ(DrawPDFPage(exporter, page->GetLayer(1)), kStatusWrongObject);
  RequestUserStop();
  EXPECT_EQ(DrawPDFPage(exporter, page), kStatusUserStop);
  EXPECT_TRUE(context_.LinesOf("SetDIBitsToDevice").empty());
  EXPECT_TRUE(Progress().empty());
  EXPECT_EQ(DrawPDFPage(exporter, page), kStatusOk);
  EXPECT_EQ(context_.LinesOf("SetDIBitsToDevice").size(), 2u);
}

}  // namespace
