#include "recognizer/app/pagedraw.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/recordingcontext.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/app/pdfexporter.h"
#include "recognizer/image/docgraphic.h"
#include "recognizer/image/doctext.h"
#include "recognizer/app/testpages.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/framework/messageargs.h"
#include "tests/recordedcall.h"

namespace {
namespace QUOR_UNITY_ID {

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
        std::vector<int32_t> n = RecordedNumbers(line);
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

  // An exporter of the type on the recording context, its lines cleared.
  std::unique_ptr<PDFExporter> Exporter(int32_t type) {
    auto exporter = std::make_unique<PDFExporter>(nullptr);
    EXPECT_EQ(exporter->OpenForType(home_.At("out.pdf").c_str(), type), kStatusOk);
    context_.Clear();
    return exporter;
  }
  // Font 0 of the job's table: 10 points of the face, trusted (flag B clear).
  static void JobFont(const char* face, int32_t style = 0) {
    kwFontRecord* f = nullptr;
    ASSERT_EQ(JobFontTable().AddFont(&f), kStatusOk);
    std::snprintf(f->faceName, sizeof f->faceName, "%s", face);
    f->pointSize = 10;
    f->style = style;
    f->flagB = 0;
  }
  // A line of words at 1/1200 inch from x 1200, each word 4 units a
  // character and the gap between words as given; width its scanned width.
  kwDocTextLine* Line(kwPage* page, const std::vector<std::string>& words, int16_t width, int16_t gap,
                      int16_t font = 0) {
    kwTxtFrame* frame = AddFrame(page, kwRect(1000, 1200, 1200, 1200 + width));
    kwDocTextLine* line = AddLine(frame, kwRect(1000, 1200, 1200, static_cast<int16_t>(1200 + width)), 1160);
    int16_t x = 1200;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i > 0) {
        Make<kwSpace>(line, kDocTypeSpace);
        x = static_cast<int16_t>(x + gap);
      }
      const int16_t w = static_cast<int16_t>(4 * words[i].size());
      AddWord(line, words[i], kwRect(1000, 1200, x, static_cast<int16_t>(x + w)), font);
      x = static_cast<int16_t>(x + w);
    }
    return line;
  }
  // A simple line of the words drawn on an exporter of the type, the context's lines cleared first.
  Status DrawOneLine(const std::vector<std::string>& words, int16_t width, int16_t gap, int32_t type) {
    kwPage* page = Page(600, 800, 1, 300);
    kwDocTextLine* line = Line(page, words, width, gap);
    auto exporter = Exporter(type);
    PDFPageDrawing* d = exporter->Drawing();
    EXPECT_TRUE(IsSimpleLine(*d, line));
    return DrawSimpleLine(*d, line);
  }
  // Whether a font of that height was made.
  bool MadeFontOfHeight(int32_t height) const {
    for (const std::string& f : context_.LinesOf("CreateFontIndirect"))
      if (f.rfind("CreateFontIndirect " + std::to_string(height) + " ", 0) == 0) return true;
    return false;
  }
  // The lines of the calls that draw text, in order.
  std::vector<std::string> TextCalls() const {
    std::vector<std::string> out;
    for (const std::string& l : context_.Lines())
      for (const char* call : {"CreateFontIndirect", "SetTextJustification", "SetTextCharacterExtra", "TextOut"})
        if (l.rfind(std::string(call) + " ", 0) == 0) out.push_back(l);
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

TEST_F(PDFPageDrawTest, TheImageFormsHoldTheWholeScanOfAPageWhoseWorkingCopyFellShort) {
  // A colour page's rectangle is its working copy's, whole raster cells
  // of 2544 x 3296 pixels, over its scan of 2550 x 3300 (bands of 4 rows).
  struct Case {
    int32_t type;
    kwRect rect;
    const char* paper;  // tenths of a millimetre
    std::vector<std::string> calls;
  } cases[] = {
      {1, kwRect(0, 13184, 0, 10176), "ResetDC 2159 2794", {"SetDIBitsToDevice 0 2550 3300 825"}},
      {2, kwRect(0, 13184, 0, 10176), "ResetDC 2159 2794", {"SetDIBitsToDevice 0 2550 3300 825"}},
      // The normal form keeps the page's rectangle: it draws no scan.
      {0, kwRect(0, 13184, 0, 10176), "ResetDC 2153 2790", {}},
      // A rectangle the scan does not hold (a turned page) stays as it is.
      {1, kwRect(0, 10200, 0, 13200), "ResetDC 2794 2159", {"SetDIBitsToDevice 0 2550 2550 638"}},
  };
  for (const Case& c : cases) {
    context_.Clear();
    kwPage* page = Page(2550, 3300, 24, 300);
    page->SetRect(nullptr, c.rect);
    PDFExporter exporter(nullptr);
    ASSERT_EQ(exporter.OpenForType(home_.At("out.pdf").c_str(), c.type), kStatusOk);
    ASSERT_EQ(exporter.WritePage(page, 0, 100), kStatusOk);
    const std::vector<std::string> paper = context_.LinesOf("ResetDC");
    ASSERT_EQ(paper.size(), 1u);
    EXPECT_EQ(paper[0], c.paper) << c.type << " " << c.rect.right;
    std::vector<std::string> calls = PageCalls(0);
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const std::string& l) { return l.rfind("ExtEscape", 0) == 0; }),
                calls.end());
    EXPECT_EQ(calls, c.calls) << c.type << " " << c.rect.right;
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

TEST_F(PDFPageDrawTest, RulesFillTheirRowsAndSlantedOnesAreStroked) {
  auto exporter = Exporter(0);
  PDFPageDrawing* d = exporter->Drawing();
  ASSERT_NE(d, nullptr);
  kwPage* page = Page(600, 800, 1, 300);
  struct Case {
    int16_t x1, y1, x2, y2, thickness;  // 1/1200 inch
    std::vector<std::string> calls;
  } cases[] = {
      {400, 400, 800, 400, 12, {"FillRect 100 99 201 102 000000"}},  // 3 units at y 100: rows 99-101
      {400, 400, 800, 400, 8, {"FillRect 100 99 201 101 000000"}},   // 2 units: rows 99 and 100
      {400, 400, 400, 800, 12, {"FillRect 99 100 102 201 000000"}},
      {400, 400, 800, 800, 4, {"SetPen 1 000000", "MoveTo 100 100", "LineTo 200 200"}},
  };
  for (const Case& c : cases) {
    auto* rule = Make<kwGraphicLine>(page->GetLayer(2), kDocTypeGraphicLine);
    rule->SetEndPoints(kwPoint(c.y1, c.x1), kwPoint(c.y2, c.x2));
    rule->SetThickness(c.thickness);
    context_.Clear();
    EXPECT_EQ(DrawRule(*d, rule, nullptr, 0), kStatusOk);
    EXPECT_EQ(context_.Lines(), c.calls) << c.thickness;
  }
  // Without a rule: the rectangle with its right and bottom edges in.
  context_.Clear();
  const dc::Rect r{10, 20, 30, 22};
  EXPECT_EQ(DrawRule(*d, nullptr, &r, 0x0000FF), kStatusOk);
  EXPECT_EQ(context_.Lines(), std::vector<std::string>{"FillRect 10 20 31 23 ff0000"});
}

TEST_F(PDFPageDrawTest, TheNormalPageFillsAColouredPageItsPicturesRulesAndLines) {
  JobFont("Nimbus Roman");
  struct Case {
    int32_t colour;
    size_t fills;
  };
  for (const Case& c : {Case{0xFFFFFF, 1}, Case{0xE0F0FF, 2}}) {
    kwPage* page = Page(600, 800, 1, 300);
    page->SetColor(nullptr, c.colour);
    auto* rule = Make<kwGraphicLine>(page->GetLayer(2), kDocTypeGraphicLine);
    rule->SetEndPoints(kwPoint(400, 400), kwPoint(400, 800));
    rule->SetThickness(8);
    auto* picture = Make<kwImageRect>(page->GetLayer(1), kDocTypeImageRect);
    picture->SetRect(nullptr, kwRect(800, 1600, 400, 1200));
    picture->SetPictureRect(kwRect(200, 400, 100, 300));
    picture->SetName("Figure 1");
    Line(page, {"abc", "de"}, 400, 40);
    auto exporter = Exporter(0);
    ASSERT_EQ(exporter->WritePage(page, 0, 100), kStatusOk);
    EXPECT_EQ(context_.LinesOf("FillRect").size(), c.fills) << std::hex << c.colour;
    if (c.fills == 2) EXPECT_EQ(context_.LinesOf("FillRect")[0], "FillRect 0 0 600 800 fff0e0");
    // The picture, its caption hidden at its centre in 6 points, the line.
    EXPECT_EQ(context_.LinesOf("SetDIBitsToDevice").size(), 1u);
    const std::vector<std::string> texts = context_.LinesOf("TextOut");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "TextOut 0 0 Hack");
    EXPECT_EQ(texts[1], "TextOut 200 300 Figure 1");
    EXPECT_EQ(texts[2], "TextOut 300 290 abc de");
    EXPECT_EQ(context_.LinesOf("CreateFontIndirect")[1], "CreateFontIndirect -25 0 400 0 Nimbus Roman");
    EXPECT_EQ(Progress().back(), 100);
  }
}

TEST_F(PDFPageDrawTest, ALineIsNarrowedOrSpreadToItsScannedWidth) {
  JobFont("Nimbus Roman");
  // 10 points at 300 units an inch: height -41, 20 units a character.
  const std::string roman = "CreateFontIndirect -41 0 400 0 Nimbus Roman";
  struct Case {
    std::vector<std::string> words;
    int16_t width;  // the scanned width, 1/1200 inch
    int16_t gap;    // between the words
    int32_t font, justified, extra;  // the drawing font's width, the spaces' and the characters' extra
  } cases[] = {
      // 6 characters measure 120 units; 100 are there: a font of 16, the 4 left to the space.
      {{"abc", "de"}, 400, 8, 16, 4, 0},
      // 200 there: the space takes 22 (1.1 of its width), 11 go between characters, the rest 3 to the space.
      {{"abc", "de"}, 800, 8, 20, 25, 11},
      // Words wide apart (no justification between characters): all 80 to the space.
      {{"abc", "de"}, 800, 200, 20, 80, 0},
      // One word: no space to widen, 16 between each two characters.
      {{"abcdef"}, 800, 0, 20, -1, 16},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(DrawOneLine(c.words, c.width, c.gap, 0), kStatusOk);
    std::vector<std::string> want = {roman, "CreateFontIndirect -41 " + std::to_string(c.font) + " 400 0 Nimbus Roman"};
    if (c.justified >= 0) want.push_back("SetTextJustification " + std::to_string(c.justified) + " 1");
    want.push_back("SetTextCharacterExtra " + std::to_string(c.extra));
    want.push_back("TextOut 300 290 " + (c.words.size() > 1 ? c.words[0] + " " + c.words[1] : c.words[0]));
    want.push_back("SetTextJustification 0 0");
    want.push_back("SetTextCharacterExtra 0");
    EXPECT_EQ(TextCalls(), want) << c.width << " " << c.gap;
    // The ink spans the scanned width (device units): 6 characters of the
    // font's width, the extra between them and the spaces' justification.
    EXPECT_EQ(6 * c.font + 5 * c.extra + std::max(c.justified, 0), c.width / 4) << c.width;
  }
}

TEST_F(PDFPageDrawTest, SubscriptsDropAFifthAndSuperscriptsRiseHalfAt45Percent) {
  JobFont("Nimbus Roman");
  kwPage* page = Page(600, 800, 1, 300);
  kwDocTextLine* line = Line(page, {"H2O", "x2"}, 400, 8);
  kwWord* water = static_cast<kwWord*>(line->Children().First());
  kwWord* square = static_cast<kwWord*>(line->Children().Last());
  water->SetFlags(static_cast<int16_t>(water->GetFlags() | kWordFlagPositionTypes));
  square->SetFlags(static_cast<int16_t>(square->GetFlags() | kWordFlagPositionTypes));
  static_cast<kwDocObjParent*>(water)->Children().First()->GetNext()->SetFlags(kCharFlagSubscript);
  static_cast<kwDocObjParent*>(square)->Children().Last()->SetFlags(kCharFlagSuperscript);
  auto exporter = Exporter(0);
  PDFPageDrawing* d = exporter->Drawing();
  ASSERT_FALSE(IsSimpleLine(*d, line));
  ASSERT_EQ(DrawFormattedLine(*d, line), kStatusOk);
  std::vector<std::string> texts = context_.LinesOf("TextOut");
  // H, the subscript, "O x" (the space joins the run), the superscript.
  ASSERT_EQ(texts.size(), 4u);
  // Baseline 290; a subscript 8 lower (10 points / 5), a superscript 20 higher (half).
  EXPECT_EQ(texts[0].substr(0, 14), "TextOut 300 29");
  EXPECT_EQ(texts[0].substr(texts[0].rfind(' ') + 1), "H");
  EXPECT_EQ(texts[1].substr(texts[1].rfind(' ') + 1), "2");
  EXPECT_NE(texts[1].find(" 298 "), std::string::npos) << texts[1];
  EXPECT_EQ(texts[2].substr(texts[2].find(" 290 ") + 5), "O x");
  EXPECT_NE(texts[3].find(" 270 "), std::string::npos) << texts[3];
  EXPECT_TRUE(MadeFontOfHeight(-18));
}

TEST_F(PDFPageDrawTest, ASuspectWordIsItsImageWithItsTextHiddenOverIt) {
  JobFont("Nimbus Roman");
  kwPage* page = Page(600, 800, 1, 300);
  kwDocTextLine* line = Line(page, {"abc", "dubious", "de"}, 800, 40);
  kwWord* dubious = static_cast<kwWord*>(line->Children().First()->GetNext()->GetNext());
  dubious->SetConfidence(50);  // below the threshold: shown as its image
  auto exporter = Exporter(0);
  PDFPageDrawing* d = exporter->Drawing();
  ASSERT_FALSE(IsSimpleLine(*d, line));
  ASSERT_EQ(DrawFormattedLine(*d, line), kStatusOk);
  // Its image, 7 pixels wide at 300 dpi, fills its place in the line.
  const std::vector<std::string> transfers = context_.LinesOf("SetDIBitsToDevice");
  ASSERT_EQ(transfers.size(), 1u);
  std::vector<int32_t> n = RecordedNumbers(transfers[0]);
  EXPECT_EQ(n[2], 7) << transfers[0];
  // Three runs: "abc ", the hidden word between 4314 0 and 1, " de".
  std::vector<std::string> order;
  for (const std::string& l : context_.Lines())
    if (l.rfind("TextOut", 0) == 0 || l.rfind("ExtEscape 4314", 0) == 0 || l.rfind("SetDIBits", 0) == 0)
      order.push_back(l.substr(0, l.find(' ')) + (l.rfind("TextOut", 0) == 0 ? l.substr(l.rfind(' ')) : ""));
  EXPECT_EQ(order, (std::vector<std::string>{"TextOut ", "SetDIBitsToDevice", "ExtEscape", "TextOut dubious",
                                             "ExtEscape", "TextOut de"}));
}

TEST_F(PDFPageDrawTest, AnUnderlinedRunIsDrawnThenRuledBelowItsBaseline) {
  JobFont("Nimbus Roman");
  kwPage* page = Page(600, 800, 1, 300);
  kwDocTextLine* line = Line(page, {"abc", "de", "fg"}, 800, 8);
  // The first two words and the space between them underlined.
  kwDocObj* first = line->Children().First();
  for (kwDocObj* o : {first, first->GetNext(), first->GetNext()->GetNext()})
    o->SetFlags(static_cast<int16_t>(o->GetFlags() | kWordFlagUnderlined));
  auto exporter = Exporter(0);
  PDFPageDrawing* d = exporter->Drawing();
  ASSERT_FALSE(IsSimpleLine(*d, line));
  ASSERT_EQ(DrawFormattedLine(*d, line), kStatusOk);
  const std::vector<std::string> texts = context_.LinesOf("TextOut");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "TextOut 300 290 abc de");
  // 41 units high: the rule is 2 thick, 2 below the baseline, as wide as the run's extent.
  const std::vector<std::string> fills = context_.LinesOf("FillRect");
  ASSERT_EQ(fills.size(), 1u);
  std::vector<int32_t> n = RecordedNumbers(fills[0]);
  EXPECT_EQ(n[0], 300);
  EXPECT_EQ(n[1], 292);
  EXPECT_EQ(n[3], 295);
  EXPECT_GT(n[2], 300 + 6 * 20);
  // The fonts of the text carry no underline of their own.
  for (dc::FontHandle h = 1; h <= static_cast<dc::FontHandle>(context_.LinesOf("CreateFontIndirect").size()); ++h) {
    dc::LogFont lf;
    if (context_.GetFontRequest(h, &lf)) EXPECT_EQ(lf.underline, 0) << h;
  }
}

TEST_F(PDFPageDrawTest, ASubstitutedFaceFailsTheLineNamingIt) {
  JobFont("Nimbus Roman");
  context_.SubstituteFace("Nimbus Roman", "DejaVu Sans");
  EXPECT_EQ(DrawOneLine({"abc"}, 400, 8, 0), kStatusFaceMissing);
  EXPECT_STREQ(GetErrorMessageArg(0), "Nimbus Roman");
  EXPECT_TRUE(context_.LinesOf("TextOut").empty());
}

TEST_F(PDFPageDrawTest, HiddenWordsStandOverTheirImagesInNinetyPercentFonts) {
  JobFont("Nimbus Roman");
  kwPage* page = Page(600, 800, 1, 300);
  Line(page, {"abc", "de"}, 400, 40);
  auto exporter = Exporter(2);
  ASSERT_EQ(exporter->WritePage(page, 0, 100), kStatusOk);
  const std::vector<std::string> texts = context_.LinesOf("TextOut");
  ASSERT_EQ(texts.size(), 3u);
  // Each word at its image's left (pixels at 300 dpi), with a space.
  EXPECT_EQ(texts[1], "TextOut 300 290 abc ");
  EXPECT_EQ(texts[2], "TextOut 313 290 de ");
  EXPECT_TRUE(MadeFontOfHeight(-36));
  // Between 4314 0 and 1.
  std::vector<std::string> escapes;
  for (const std::string& l : context_.Lines())
    if (l.rfind("ExtEscape 4314", 0) == 0 || l.rfind("TextOut", 0) == 0) escapes.push_back(l.substr(0, 14));
  EXPECT_EQ(escapes, (std::vector<std::string>{"TextOut 0 0 Ha", "ExtEscape 4314", "TextOut 300 29", "TextOut 313 29",
                                                "ExtEscape 4314"}));
}

TEST_F(PDFPageDrawTest, HiddenWordsEndingShortOfTheirImagesByMoreThanASpaceAreWidened) {
  // The recording font is half its height wide a character, a space too:
  // at 90 % of 10 points, 36 units high, 18 wide. Words are at 300 dpi
  // pixels, 300 device units an inch.
  struct Case {
    const char* text;
    int16_t left, right;  // 1/1200 inch
    int32_t x, fontWidth;
  };
  const std::vector<Case> cases = {
      {"abc", 1200, 1632, 300, 36},  // 108 pixels for 54 units: widened to its image
      {"de", 1700, 1892, 425, 18},   // 48 pixels for 36: short by less than a space, kept
      {"fgh", 1948, 2092, 487, 18},  // 36 pixels for 54: never narrowed
  };
  JobFont("Nimbus Roman");
  kwPage* page = Page(600, 800, 1, 300);
  kwTxtFrame* frame = AddFrame(page, kwRect(1000, 1200, 1200, 2200));
  kwDocTextLine* line = AddLine(frame, kwRect(1000, 1200, 1200, 2200), 1160);
  for (const Case& c : cases) {
    if (c.left != cases.front().left) Make<kwSpace>(line, kDocTypeSpace);
    AddWord(line, c.text, kwRect(1000, 1200, c.left, c.right), 0);
  }
  auto exporter = Exporter(2);
  ASSERT_EQ(exporter->WritePage(page, 0, 100), kStatusOk);
  std::vector<std::string> drawn, want;
  int32_t width = 0;
  for (const std::string& l : TextCalls()) {
    if (l.rfind("CreateFontIndirect ", 0) == 0) width = RecordedNumbers(l).at(1);
    if (l.rfind("TextOut ", 0) == 0) drawn.push_back(l + " in " + std::to_string(width));  // "word " in width
  }
  ASSERT_EQ(drawn.size(), cases.size() + 1);  // the priming text first
  for (const Case& c : cases)
    want.push_back("TextOut " + std::to_string(c.x) + " 290 " + c.text + "  in " + std::to_string(c.fontWidth));
  EXPECT_EQ(std::vector<std::string>(drawn.begin() + 1, drawn.end()), want);
}

TEST_F(PDFPageDrawTest, TheSixteenthFontEvictsTheLeastRecentlyUsed) {
  auto exporter = Exporter(0);
  PDFPageDrawing* d = exporter->Drawing();
  auto Font = [&](int32_t height) {
    dc::LogFont lf;
    lf.face = "Nimbus Sans";
    lf.height = -height;
    dc::FontHandle f = 0;
    EXPECT_EQ(GetCachedFont(*d, lf, 0, &f), kStatusOk);
    return f;
  };
  std::vector<dc::FontHandle> made;
  for (int32_t h = 10; h < 25; ++h) made.push_back(Font(h));
  EXPECT_EQ(Font(10), made[0]);  // from the cache, now the most recent
  EXPECT_EQ(context_.LinesOf("CreateFontIndirect").size(), 15u);
  EXPECT_TRUE(context_.LinesOf("DeleteFont").empty());
  Font(30);  // the 16th: the font of height 11, used least recently, goes
  EXPECT_EQ(context_.LinesOf("DeleteFont"), std::vector<std::string>{"DeleteFont " + std::to_string(made[1])});
  EXPECT_EQ(d->fontCache.GetCount(), 15);
}

TEST_F(PDFPageDrawTest, HiddenTextRefusedByTheDriverFailsThePrinting) {
  auto exporter = Exporter(1);
  PDFPageDrawing* d = exporter->Drawing();
  context_.Script("ExtEscape", -1);
  EXPECT_EQ(DrawCaption(*d, 10, 10, "Figure"), kStatusPrintFailed);
  EXPECT_TRUE(context_.LinesOf("TextOut").empty());
}

TEST_F(PDFPageDrawTest, FontsOfOneFaceWeightAndSlantArePrimedOnce) {
  JobFont("Nimbus Roman");
  JobFont("Nimbus Roman");
  JobFont("Nimbus Roman", 1);
  JobFont("Nimbus Sans");
  auto exporter = Exporter(1);
  EXPECT_EQ(SetDriverFontEscape(*exporter), 1);
  EXPECT_EQ(context_.LinesOf("TextOut 0 0 Hack").size(), 3u);
  const std::vector<std::string> fonts = context_.LinesOf("CreateFontIndirect");
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0], "CreateFontIndirect -416 0 400 0 Nimbus Sans");
  EXPECT_EQ(fonts[1], "CreateFontIndirect -416 0 700 0 Nimbus Roman");
  EXPECT_EQ(context_.Escapes().size(), 2u);
  // A font that cannot be made stops the priming before its closing switch.
  JobFontTable().Clear();
  JobFont("Nimbus Roman");
  auto again = Exporter(1);
  context_.Script("CreateFontIndirect", 0);
  EXPECT_EQ(SetDriverFontEscape(*again), 0);
  EXPECT_EQ(context_.Escapes().size(), 1u);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
