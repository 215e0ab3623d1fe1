// Tests of the page table and page tree: the decimal shape at every count, Page objects, continuation and files the checkers read.
#include "pdfout/resources/pagetable.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/stream/stream.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdffile.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pythoncommand.h"

namespace {

// The shape the decimal rule gives M pages: a leaf up to 10; otherwise, with
// S the largest power of ten below M, M / S full subtrees of S and one of M mod S.
std::string FullShape(int32_t s) {
  // The argument has to be 10 or a larger power of ten: 10 is a full leaf, and each step up wraps
  // ten copies of the shape below, so 100 gives a bracket of ten "10"s.
  if (s == 10) return "10";
  std::string t = "[";
  for (int i = 0; i < 10; ++i) t += (i ? "," : "") + FullShape(s / 10);
  return t + "]";
}
std::string DecimalShape(int32_t m) {
  if (m <= 10) return std::to_string(m);
  // The comparison is strict, so a count that is itself a power of ten is split one step lower:
  // 100 pages stop at s = 10 and give ten full leaves under one node. For 1234, s ends at 1000.
  int32_t s = 1;
  while (s * 10 < m) s *= 10;
  std::string t = "[";
  for (int32_t i = 0; i < m / s; ++i) t += (i ? "," : "") + FullShape(s);
  // The remainder starts over with its own power of ten, so branches can differ in depth: 101
  // gives one full subtree of 100 and, beside it, a leaf with 1 page.
  if (m % s) t += "," + DecimalShape(m % s);
  return t + "]";
}

// Walks the built tree and prints it in the notation of DecimalShape, checking on the way that
// each parent pointer leads back to the caller's node and each pageCount equals the pages found
// below. The pages are added to the total, not assigned, so siblings can share one counter that
// the caller has set to 0.
std::string TreeShape(const PageTreeNode* n, const PageTreeNode* parent, int32_t* pages) {
  EXPECT_EQ(n->parent, parent);
  if (n->leaf) {
    *pages += n->itemCount;
    EXPECT_EQ(n->pageCount, n->itemCount);
    return std::to_string(n->itemCount);
  }
  std::string t = "[";
  int32_t below = 0;
  for (int32_t i = 0; i < n->itemCount; ++i) t += (i ? "," : "") + TreeShape(n->items.children[i], n, &below);
  EXPECT_EQ(n->pageCount, below);
  *pages += below;
  return t + "]";
}

// The shape of the Pages tree of a file, read back through qpdf.
std::string FileTreeShape(const std::string& path) {
  // In qpdf's JSON, objects are keyed "obj:" plus the reference text, which is what o() looks up.
  // A node whose kids are all pages becomes their number and other nodes become lists, so the dump
  // without spaces reads like DecimalShape. The script keeps to single quotes because the command
  // line wraps it in double ones.
  const char* script =
      "import json,sys\n"
      "d=json.load(sys.stdin)['qpdf'][1]\n"
      "o=lambda r: d['obj:'+r]['value']\n"
      "def s(r):\n"
      "  k=[None if o(x).get('/Type')=='/Page' else s(x) for x in o(r)['/Kids']]\n"
      "  return len(k) if all(x is None for x in k) else k\n"
      "print(json.dumps(s(o(d['trailer']['value']['/Root'])['/Pages'])).replace(' ',''))\n";
  std::string out;
  // A failed command gives a text that no shape can equal, so the comparison fails and shows the
  // output.
  if (RunCapture("qpdf --json=2 " + path + " | " + PythonCommand() + " -c \"" + script + "\"", &out) != 0) return "failed: " + out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Builds small files through the same calls a job makes for each page: start the page, set its
// values, record it.
class PageTable : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    SetWriterParam("CompressPages", "false");
  }
  // The content stream is closed before it is recorded, and the values are set after
  // ResetPageRecord, which would clear the copied flag again. The temporary file can go once
  // RecordPage has written its data.
  void Page(int32_t number, int32_t width = 612, int32_t height = 792, bool copied = false) {
    int32_t t = CreateTempStream('P');
    StreamRecord* s = TempStreamStream(t);
    StreamPutString("0 g 10 10 20 20 re f\r\n", s);
    CloseTempStream(t);
    ResetPageRecord(number);
    g_pdfCurrentPage.width = width;
    g_pdfCurrentPage.height = height;
    g_pdfCurrentPage.copied = copied ? 1 : 0;
    RecordPage(t);
    RemoveTempFile(t);
  }
  std::string Pages(int32_t count) {
    std::string path = CreateFile();
    for (int32_t p = 1; p <= count; ++p) Page(p);
    FinishPDFFile();
    return path;
  }
  // An empty answer means that qpdf found nothing wrong or is not installed; otherwise it is
  // qpdf's output.
  std::string Check(const std::string& path) {
    std::string out;
    if (HaveProgram("qpdf") && RunCapture("qpdf --check " + path, &out) != 0) return out;
    return "";
  }
};

// Grows a single tree page by page and compares it after every insertion, so a wrong split shows
// at the first count that has it. The object numbers from 1001 up are made up, as no Page objects
// are written.
TEST_F(PageTable, EveryCountHasTheDecimalShape) {
  for (int32_t m = 1; m <= 1234; ++m) {
    InsertPageInTree(1000 + m);
    int32_t pages = 0;
    ASSERT_EQ(TreeShape(PageTreeRoot(), nullptr, &pages), DecimalShape(m)) << m << " pages";
    ASSERT_EQ(pages, m);
  }
  // These fixed texts test DecimalShape itself, so the loop above does not rest on the rule alone.
  EXPECT_EQ(DecimalShape(25), "[10,10,5]");
  EXPECT_EQ(DecimalShape(101), "[" + FullShape(100) + ",1]");
  EXPECT_EQ(DecimalShape(1234), "[" + FullShape(1000) + ",[" + FullShape(100) + "," + FullShape(100) + ",[10,10,10,4]]]");
  FreePageTree();
}

TEST_F(PageTable, FilesOfManyPagesHaveTheShapeInTheirPagesTree) {
  if (!HaveProgram("qpdf") || !HaveProgram("python3")) GTEST_SKIP() << "qpdf and python3 read the files";
  // 10 and 11 lie on either side of the first split, 101 puts a lone page beside a full subtree,
  // and 1234 needs four levels of nodes.
  for (int32_t count : {1, 10, 11, 25, 101, 1234}) {
    std::string path = Pages(count);
    EXPECT_EQ(Check(path), "") << count;
    EXPECT_EQ(FileTreeShape(path), DecimalShape(count)) << count;
    std::string out;
    if (HaveProgram("pdfinfo")) {
      RunCapture("pdfinfo " + path, &out);
      EXPECT_EQ(PdfInfoField(out, "Pages"), std::to_string(count)) << out;
    }
  }
}

TEST_F(PageTable, PageNumbersOutsideTheTableAreRangechecks) {
  CreateFile();
  EXPECT_EQ(RaisedErrorName([] { PageRecord(32768); }), "rangecheck");
  EXPECT_EQ(RaisedErrorName([] { PageObjectNumber(0); }), "rangecheck");
  EXPECT_EQ(RaisedErrorName([] { FindPageRecord(-1); }), "rangecheck");
  // The highest number is still accepted, and asking for it makes its record. Page 40 is in range
  // but has no page object, so the lookup answers null instead of raising an error.
  EXPECT_NE(PageRecord(32767), nullptr);
  EXPECT_EQ(FindPageRecord(40), nullptr);
  AbortPDFFile();
}

TEST_F(PageTable, CopypageContinuesIntoTheNextPageUntilAnErase) {
  std::string path = CreateFile();
  Page(1, 612, 792, true);   // copypage
  Page(2, 612, 792, true);   // copypage again
  Page(3);                   // showpage: its Contents hold pages 1 to 3
  Page(4, 612, 792, true);   // copypage, then erasepage
  BreakCopyChain();
  Page(5);                   // only its own stream
  // Slot 0 stays unused so that page numbers index the arrays directly.
  int32_t contents[6];
  for (int32_t p = 1; p <= 5; ++p) contents[p] = PageRecord(p)->contentObject;
  int32_t pageObject[6];
  for (int32_t p = 1; p <= 5; ++p) pageObject[p] = PageRecord(p)->pageObject;
  FinishPDFFile();
  std::string bytes = ReadHostFile(path);
  // The line end after "/Type /Page" keeps Pages nodes from matching. An object that is not found
  // gives an empty text, which fails the searches below.
  auto pageText = [&](int32_t p) {
    size_t at = bytes.find(std::to_string(pageObject[p]) + " 0 obj\r\n<<\r\n/Type /Page\r\n");
    return at == std::string::npos ? std::string() : bytes.substr(at, bytes.find("endobj", at) - at);
  };
  auto ref = [](int32_t n) { return std::to_string(n) + " 0 R"; };
  EXPECT_NE(pageText(2).find("/Contents [" + ref(contents[1]) + " " + ref(contents[2]) + "]"), std::string::npos)
      << pageText(2);
  // Page 3 was not copied itself, but it follows two copied pages and so starts with both of their
  // streams.
  EXPECT_NE(pageText(3).find("/Contents [" + ref(contents[1]) + " " + ref(contents[2]) + " " + ref(contents[3]) + "]"),
            std::string::npos)
      << pageText(3);
  EXPECT_NE(pageText(4).find("/Contents " + ref(contents[4]) + "\r\n"), std::string::npos) << pageText(4);
  // Page 4 was copied, so without BreakCopyChain this would be an array of the streams of pages 4
  // and 5.
  EXPECT_NE(pageText(5).find("/Contents " + ref(contents[5]) + "\r\n"), std::string::npos) << pageText(5);
  EXPECT_EQ(Check(path), "");
}

TEST_F(PageTable, PageEntries) {
  std::string path = CreateFile();
  Page(1);
  // A landscape page, rotated, with a crop box given upside down and too large.
  int32_t t = CreateTempStream('P');
  CloseTempStream(t);
  ResetPageRecord(2);
  g_pdfCurrentPage.width = 792;
  g_pdfCurrentPage.height = 612;
  g_pdfCurrentPage.rotation = 1;
  g_pdfCurrentPage.cropSet = 1;
  // Ordered, the corners are -50 100 900 700; kept within 792 x 612 they become 0 100 792 612.
  int32_t crop[4] = {900, 700, -50, 100};
  for (int32_t i = 0; i < 4; ++i) g_pdfCurrentPage.crop[i] = crop[i];
  // The page owns its plate colour and it is freed later, so it has to be an allocated copy, not a
  // literal.
  g_pdfCurrentPage.plateColor = PDFCopyText("Cyan", 4);
  RecordPage(t);
  RemoveTempFile(t);
  // An annotation on page 2; a page referred to but never output.
  int32_t annot = AllocPDFObjectNumber();
  BeginPDFObject(annot);
  StreamPutString("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note) >>\r\n", PDFOutputStream());
  EndPDFObject();
  // Page 2 is already recorded here; its annotations can still be added because they are kept in
  // the record until the Page object is written.
  AddPageAnnotation(2, annot);
  int32_t never = PageObjectNumberOf(7);
  FinishPDFFile();
  std::string bytes = ReadHostFile(path);
  // Page 1 sets the tree's MediaBox, so only page 2 needs its own. Requiring Parent right after it
  // limits the search to Page objects, since the root node writes its MediaBox last.
  EXPECT_NE(bytes.find("/MediaBox [0 0 792 612]\r\n/Parent"), std::string::npos);
  EXPECT_EQ(bytes.find("/MediaBox [0 0 612 792]\r\n/Parent"), std::string::npos);
  EXPECT_NE(bytes.find("/CropBox [0 100 792 612]"), std::string::npos);
  EXPECT_NE(bytes.find("/Rotate 270"), std::string::npos);
  EXPECT_EQ(bytes.find("/Rotate -"), std::string::npos);
  EXPECT_NE(bytes.find("/Annots [" + std::to_string(annot) + " 0 R]"), std::string::npos);
  EXPECT_NE(bytes.find("/PlateColor (Cyan)"), std::string::npos);
  // The page pdfmark referred to is a free entry of the cross-reference table.
  size_t first = bytes.find("\r\n", bytes.find("xref\r\n") + 6) + 2;
  // Entries are 20 bytes each and start after the subsection line, so the object number gives the
  // offset directly; 18 bytes leave out the line end.
  EXPECT_EQ(bytes.substr(first + static_cast<size_t>(never) * 20, 18), "0000000000 00000 f");
  EXPECT_EQ(Check(path), "");
  std::string out;
  if (HaveProgram("pdfinfo")) {
    RunCapture("pdfinfo -f 1 -l 2 " + path, &out);
    // The size shown is the crop box's.
    EXPECT_EQ(PdfInfoField(out, "Page    2 size"), "792 x 512 pts") << out;
    EXPECT_EQ(PdfInfoField(out, "Page    2 rot"), "270") << out;
  }
}

}  // namespace
