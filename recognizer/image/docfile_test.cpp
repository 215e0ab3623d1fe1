/*
 * Checks how kwDoc writes, reads, upgrades and refuses document files, by comparing the bytes on
 * disk and the text DescribeTree gives for a page. Current files come from MakeDocument, which
 * lets kwDoc write them; older versions and odd files are laid out by hand with OldPage and
 * OldFile. A test opens such a file, fetches the constructor's status with TakeConstructionStatus,
 * loads pages and may read the bytes back with I16, I32 and Chain. The layout behind it is a
 * 24-byte header, page records joined by links and a font table at the end.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "recognizer/framework/object.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/app/fonttable.h"

namespace {

// Little-endian bytes of a document file as the format lays them out.
struct Bytes {
  std::string b;
  // Keeps the low eight bits of v, so negative numbers come out in two's complement: i16(-1) gives
  // FF FF, and a version of -103 gives 99 FF.
  Bytes& u8(int v) {
    b.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  Bytes& i16(int v) { return u8(v).u8(v >> 8); }
  // Takes 64 bits so that 0x80000000 passes without turning negative. The low half goes first, so
  // 0x6A636E01 is stored as 01 6E 63 6A.
  Bytes& i32(int64_t v) { return i16(static_cast<int>(v & 0xFFFF)).i16(static_cast<int>((v >> 16) & 0xFFFF)); }
  // The length goes first, in two bytes, and no terminating zero follows the characters.
  Bytes& text(const std::string& t) {
    i16(static_cast<int>(t.size()));
    b += t;
    return *this;
  }
  // The file's order is top, left, bottom, right, while kwRect is built as top, bottom, left,
  // right. Numbers copied from one to the other must be reordered.
  Bytes& rect(int top, int left, int bottom, int right) { return i16(top).i16(left).i16(bottom).i16(right); }
  Bytes& add(const Bytes& o) {
    b += o.b;
    return *this;
  }
  size_t size() const { return b.size(); }
};

// The bytes pass through uint8_t because a plain char may be signed, and a low byte of 0x80 or
// more would then fill the high byte with ones. The caller must make sure that at + 1 lies inside
// b.
int16_t I16(const std::string& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
int32_t I32(const std::string& b, size_t at) {
  uint32_t v = 0;
  // Starts at the highest byte, so the lowest ends up at the bottom. The sum is unsigned until the
  // last step, which gives a link of 0x80000000 its negative value.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(v);
}

// The records of a file from 24 along the links: (offset, page number).
std::vector<std::pair<int32_t, int>> Chain(const std::string& b) {
  std::vector<std::pair<int32_t, int>> out;
  // Ten bytes are the fixed start of a record: tag, page number and link. The limit of 50 records
  // ends the walk when links run in a circle.
  for (int32_t at = 24; at + 10 <= static_cast<int32_t>(b.size()) && out.size() < 50;) {
    EXPECT_EQ(I32(b, static_cast<size_t>(at)), 0x6A636E01) << "tag at " << at;
    out.emplace_back(at, I16(b, static_cast<size_t>(at) + 4));
    // A link counts from the start of its own record, not of the file: a record at 24 with link
    // 300 is followed by one at 324. Zero marks the last record.
    int32_t link = I32(b, static_cast<size_t>(at) + 6);
    if (link == 0) break;
    at += link;
  }
  return out;
}

// The record of one page of an old version: a frame with one line of the
// words (spaces between them given), a ruling line, and a picture rectangle
// named "pic" unless the version has no names and no marker is asked for.
Bytes OldPage(int version, int number, const std::vector<std::string>& words, bool marker, int32_t link) {
  // The parts are built from the inside out. A parent holds a two-byte count of its children, and
  // before each child's bytes comes one byte that tells its type, so a child has to be complete
  // before it is added.
  Bytes layer1, layer2, layer3;
  Bytes zone;
  zone.rect(10, 20, 30, 40).i16(0).i32(0x80000000).i16(1);
  zone.u8(11).rect(10, 20, 30, 40).i16(0).i32(0x123456).rect(1, 2, 3, 4);
  // The marker sits right before the name. Version 100 carries a name just when the marker is
  // there; from 101 on the name is written with or without it.
  if (marker) zone.i16(0xABCD);
  if (version >= 101 || marker) zone.text("pic");
  layer1.rect(0, 0, 0, 0).i16(0).i32(0x80000000).i16(1).u8(12).add(zone);
  layer2.rect(0, 0, 0, 0).i16(0).i32(0x80000000).i16(1);
  layer2.u8(10).rect(500, 100, 504, 900).i16(0).i32(0xFF).i16(100).i16(502).i16(900).i16(502).i16(4);
  Bytes line;
  line.i16(280).u8(1).i16(60).rect(50, 25, 75, 500).rect(200, 100, 300, 2000).i16(0).i32(0xFFFFFF);
  // The count covers the words, the spaces between them and the closing entry of type 9: n + (n -
  // 1) + 1 = 2n. Two words give 4 entries and three give 6; a wrong count would put the reader out
  // of step with the bytes.
  line.i16(static_cast<int>(2 * words.size()));
  int16_t x = 100;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) {
      // What follows the type byte of a space grows with the version: 2 bytes up to 101, 4 bytes
      // in 102 and 8 bytes in 103.
      line.u8(8).i16(60);
      if (version >= 102) line.i16(0);
      if (version >= 103) line.i32(0);
    }
    // The box is the word's place divided by four, as in the line's two rectangles, where 200 to
    // 300 becomes 50 to 75. The second word starts at x = 500, so its box runs from 125 to 200.
    line.u8(6).u8(90).i16(-1).i16(12).rect(50, x / 4, 75, (x + 300) / 4).i16(0).i32(0);
    line.i16(static_cast<int>(words[i].size()));
    for (unsigned char c : words[i]) line.u8(7).i16(0).u8(c).u8(0);
    x = static_cast<int16_t>(x + 400);
  }
  line.u8(9).i16(0);
  Bytes frame;
  frame.rect(200, 100, 300, 2000).i16(0).i32(0xFFFFFF).i16(1).u8(5).add(line);
  layer3.rect(0, 0, 0, 0).i16(0).i32(0x80000000).i16(1).u8(4).add(frame);
  Bytes page;
  // The link lies at offset 6, after the four-byte tag and the two-byte number, and OldFile relies
  // on that place. Page numbers count from 1 but the page in the image file from 0, so page 2
  // stores 1.
  page.i32(0x6A636E01).i16(number).i32(link).text("/scans/page.tif").i16(number - 1);
  // These 17 bytes exist from version 101 on; in older records the page's rectangle follows the
  // image path and page directly.
  if (version >= 101) page.u8(1).i16(0).i16(0).i16(0).i16(0).i32(0).i32(1000);
  page.rect(0, 0, 13200, 10200).i16(0).i32(0xFFFFFF).i16(3);
  page.u8(3).add(layer1).u8(3).add(layer2).u8(3).add(layer3);
  return page;
}

// A whole file of the pages' records (links filled in) and the empty font table.
std::string OldFile(int version, const std::vector<Bytes>& pages) {
  Bytes head;
  std::string records;
  int32_t last = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string r = pages[i].b;
    // The records lie end to end, so the link to the next one is simply this record's length. The
    // last record keeps the link it was built with, which has to be 0 to end the chain.
    if (i + 1 < pages.size()) {
      int32_t link = static_cast<int32_t>(r.size());
      for (int k = 0; k < 4; ++k) r[6 + static_cast<size_t>(k)] = static_cast<char>((link >> (8 * k)) & 0xFF);
    }
    // Taken before the record is appended, while records.size() still is the place where it
    // starts.
    last = 24 + static_cast<int32_t>(records.size());
    records += r;
  }
  // The header must come to exactly 24 bytes, since the offsets written here count on it. Its
  // fields lie at 0 (four fixed bytes), 4 (version), 6 (last record), 10 (font table) and 14 (page
  // count).
  head.u8(2).u8(4).u8(0x4B).u8(0x57).i16(version).i32(last).i32(24 + static_cast<int64_t>(records.size()));
  head.i16(static_cast<int>(pages.size())).i16(245).i16(95).i32(0);
  return head.b + records + Bytes().i16(4).i16(0).i16(0).b;
}

class DocFileTest : public DocTest {
 protected:
  // A page of a new document: a frame of two lines, a ruling line, a
  // picture of two rectangles and a colour rectangle.
  void FillPage(kwPage* page, int n) {
    page->CopyRect(kwRect(0, 13200, 0, 10200));
    page->SetResolution(300, 300);
    // A failed ASSERT leaves FillPage alone, not the test that called it, so the caller goes on
    // with a page that is only partly filled.
    ASSERT_EQ(page->ImageFile().SetFromPath(home_.At("scan.tif").c_str(), 2), kStatusOk);
    page->SetPageInFile(static_cast<int16_t>(n - 1));
    kwTxtFrame* frame = AddFrame(page, kwRect(1200, 2400, 600, 9000));
    kwDocTextLine* l1 = AddLine(frame, kwRect(1200, 1320, 600, 4000), 1300);
    AddWord(l1, "Page", kwRect(1200, 1320, 600, 1400), 2, 97);
    AddWord(l1, std::to_string(n), kwRect(1200, 1320, 1500, 1700), 2, 88);
    kwDocTextLine* l2 = AddLine(frame, kwRect(1500, 1620, 600, 4000), 1600);
    AddWord(l2, "of", kwRect(1500, 1620, 600, 900), 3, 91);
    AddWord(l2, "three", kwRect(1500, 1620, 1000, 2000), 3, 99);
    for (kwDocObj* l = frame->Children().First(); l; l = l->GetNext())
      ASSERT_EQ(static_cast<kwDocTextLine*>(l)->MakeSpaces(), kStatusOk);
    kwGraphicLine* rule = Make<kwGraphicLine>(page->GetLayer(2), kDocTypeGraphicLine);
    ASSERT_EQ(rule->SetRect(nullptr, kwRect(3000, 3010, 600, 9000)), kStatusOk);
    kwImageZone* zone = Make<kwImageZone>(page->GetLayer(1), kDocTypeImageZone);
    zone->CopyRect(kwRect(4000, 6000, 600, 5000));
    for (int i = 0; i < 2; ++i) {
      kwImageRect* r = Make<kwImageRect>(zone, kDocTypeImageRect);
      // The picture rectangle is the page rectangle divided by four: for i = 1, 5000 to 6000
      // becomes 1250 to 1500, and 600 to 5000 becomes 150 to 1250. The first name is empty and the
      // second is not, so both kinds pass through the file.
      r->CopyRect(kwRect(static_cast<int16_t>(4000 + 1000 * i), static_cast<int16_t>(5000 + 1000 * i), 600, 5000));
      r->SetPictureRect(kwRect(static_cast<int16_t>(1000 + 250 * i), static_cast<int16_t>(1250 + 250 * i), 150, 1250));
      r->SetName(i ? "second" : "");
    }
    kwDocObj* colour = Make<kwColorRect>(page->GetLayer(1), kDocTypeColorRect);
    colour->CopyRect(kwRect(7000, 8000, 600, 900));
    colour->SetColor(nullptr, 0x00C0FFEE);
  }
  // A document of pages 1 to n saved one by one, each by a document object of its own.
  void MakeDocument(const std::string& name, int n) {
    for (int i = 1; i <= n; ++i) {
      kwDoc doc(FileNamed(name), false);
      ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
      kwPage* page = nullptr;
      ASSERT_EQ(doc.NewPage(static_cast<int16_t>(i), &page), kStatusOk);
      FillPage(page, i);
      // NewPage gets the page's number, but the count is set separately and before Save, so that
      // the header's count matches the pages saved so far.
      doc.SetPageCount(static_cast<int16_t>(i));
      ASSERT_EQ(doc.Save(), kStatusOk);
      ASSERT_EQ(doc.ReleasePage(), kStatusOk);
    }
  }
  // Page n of the file as DescribeTree gives it; "" when it does not load.
  std::string PageText(kwDoc& doc, int n) {
    // The status has to be checked first, because a failed load can still leave a current page,
    // which would then be described half read.
    if (doc.LoadPage(static_cast<int16_t>(n), false, true, false, false, nullptr) != kStatusOk) return "";
    return DescribeTree(doc.GetCurrentPage());
  }
  std::vector<std::string> AllPages(const std::string& name, int n) {
    kwDoc doc(FileNamed(name), false);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back(PageText(doc, i));
    return out;
  }
};

TEST_F(DocFileTest, ANewFileHasTheHeaderTheFirstRecordAt24AndTheFontTableAfterIt) {
  MakeDocument("new.qsd", 1);
  std::string b = home_.Read("new.qsd");
  ASSERT_GT(b.size(), 40u);
  // The length is given because the literal holds zero bytes, which would otherwise end the string
  // early. 0x67 is version 103.
  EXPECT_EQ(b.substr(0, 6), std::string("\x02\x04\x4B\x57\x67\x00", 6));
  EXPECT_EQ(I32(b, 6), 24);
  int32_t fontTable = I32(b, 10);
  EXPECT_EQ(static_cast<size_t>(fontTable) + 6, b.size());
  EXPECT_EQ(b.substr(static_cast<size_t>(fontTable)), std::string("\x04\x00\x00\x00\x00\x00", 6));
  EXPECT_EQ(I16(b, 14), 1);
  EXPECT_EQ(I16(b, 16), 245);
  EXPECT_EQ(I16(b, 18), 95);
  // The four zero bytes close the header, and the tag of the first record follows at 24. Its link
  // is therefore at 24 + 6 = 30.
  EXPECT_EQ(b.substr(20, 8), std::string("\x00\x00\x00\x00\x01\x6E\x63\x6A", 8));
  EXPECT_EQ(I32(b, 30), 0) << "the last record's link";

  // And as od shows it.
  std::string command = "od -A d -t x1 -N 28 '" + home_.At("new.qsd") + "'";
  FILE* od = popen(command.c_str(), "r");
  ASSERT_NE(od, nullptr);
  char line[200] = {};
  ASSERT_NE(fgets(line, sizeof line, od), nullptr);
  pclose(od);
  char expect[200];
  // od prints 16 bytes to a line, so the one line read covers offsets 0 to 15. The upper half of
  // the font table's offset is written as 00 00, which holds while the file stays below 65536
  // bytes.
  std::snprintf(expect, sizeof expect, "0000000 02 04 4b 57 67 00 18 00 00 00 %02x %02x 00 00 01 00\n", fontTable & 0xFF,
                (fontTable >> 8) & 0xFF);
  EXPECT_STREQ(line, expect);
}

TEST_F(DocFileTest, PagesReadBackAsTheyWereMade) {
  MakeDocument("three.qsd", 3);
  std::vector<std::string> pages = AllPages("three.qsd", 3);
  for (int n = 1; n <= 3; ++n) {
    // This page is built without a document or a file, so it shows what FillPage makes before
    // saving and loading could change it.
    kwPage page(nullptr);
    ASSERT_EQ(page.MakeLayers(), kStatusOk);
    page.SetPageNumber(static_cast<int16_t>(n));
    FillPage(&page, n);
    std::string made = DescribeTree(&page);
    EXPECT_EQ(pages[static_cast<size_t>(n - 1)], made) << "page " << n;
  }
  // The comparison above would also pass if DescribeTree left a field out on both sides; these two
  // literal texts make sure the confidence, font, picture rectangle and name are really described.
  EXPECT_NE(pages[0].find("\"Page\" conf 97 font 2"), std::string::npos);
  EXPECT_NE(pages[0].find("pic [1250 150 1500 1250] \"second\""), std::string::npos);
  kwDoc doc(FileNamed("three.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(doc.GetVersion(), 103);
  EXPECT_EQ(doc.GetPageCount(), 3);
  EXPECT_EQ(doc.LoadPage(4, false, true, false, false, nullptr), kStatusBadArgument);
  EXPECT_EQ(doc.LoadPage(0, false, true, false, false, nullptr), kStatusBadArgument);
  // The frames of the text layer are numbered as read.
  ASSERT_EQ(doc.LoadPage(2, false, true, false, false, nullptr), kStatusOk);
  kwPage* page = doc.GetCurrentPage();
  EXPECT_EQ(page->GetCurrentLayer(), page->GetLayer(3));
  EXPECT_EQ(static_cast<kwTxtFrame*>(page->GetLayer(3)->Children().First())->GetFrameNumber(), 0);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.Save(), kStatusOk) << "nothing changed: nothing written";
}

TEST_F(DocFileTest, SavingAPageAgainKeepsTheChainInEveryPosition) {
  MakeDocument("base.qsd", 3);
  const std::string original = home_.Read("base.qsd");
  const std::vector<std::string> before = AllPages("base.qsd", 3);
  for (int resaved = 1; resaved <= 3; ++resaved) {
    SCOPED_TRACE("page " + std::to_string(resaved));
    home_.Write("resave.qsd", original);
    {
      kwDoc doc(FileNamed("resave.qsd"), false);
      ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
      ASSERT_EQ(doc.LoadPage(static_cast<int16_t>(resaved), false, true, false, false, nullptr), kStatusOk);
      // The word found is "Page" with confidence 97. The page's other words have 88, 91 and 99, so
      // "conf 100" can come only from this change.
      kwWord* word = static_cast<kwWord*>(doc.GetCurrentPage()->FindDescendantOfType(kDocTypeWord));
      word->SetConfidence(100);
      EXPECT_TRUE(doc.IsModified());
      ASSERT_EQ(doc.Save(), kStatusOk);
    }
    std::string b = home_.Read("resave.qsd");
    auto chain = Chain(b);
    std::vector<int> numbers;
    for (auto& r : chain) numbers.push_back(r.second);
    std::vector<int> want;
    if (resaved == 3) {
      // The old last record stays, numbered 0, linked to its new copy.
      want = {1, 2, 0, 3};
      // The growth is one record: the distance between the last two records is the length of the
      // old one, and a changed confidence leaves the new copy just as long.
      EXPECT_EQ(b.size(), original.size() + (chain[3].first - chain[2].first));
    } else {
      // The record saved again moves to the end and the others keep their order: saving page 1
      // gives 2, 3, 1 and saving page 2 gives 1, 3, 2.
      for (int n = 1; n <= 3; ++n)
        if (n != resaved) want.push_back(n);
      want.push_back(resaved);
      EXPECT_EQ(b.size(), original.size()) << "cut out and appended";
    }
    EXPECT_EQ(numbers, want);
    // The header's offset must follow the last record wherever it has moved.
    EXPECT_EQ(I32(b, 6), chain.back().first);
    EXPECT_EQ(I32(b, 10) + 6, static_cast<int32_t>(b.size()));
    std::vector<std::string> after = AllPages("resave.qsd", 3);
    for (int n = 1; n <= 3; ++n) {
      if (n == resaved) {
        EXPECT_NE(after[static_cast<size_t>(n - 1)].find("conf 100"), std::string::npos);
        EXPECT_NE(after[static_cast<size_t>(n - 1)], before[static_cast<size_t>(n - 1)]);
      } else {
        EXPECT_EQ(after[static_cast<size_t>(n - 1)], before[static_cast<size_t>(n - 1)]) << n;
      }
    }
  }
}

TEST_F(DocFileTest, APageSavedTwiceByOneDocumentReplacesItsFirstRecord) {
  kwDoc doc(FileNamed("twice.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  kwPage* page = nullptr;
  ASSERT_EQ(doc.NewPage(1, &page), kStatusOk);
  FillPage(page, 1);
  doc.SetPageCount(1);
  ASSERT_EQ(doc.Save(), kStatusOk);
  static_cast<kwWord*>(page->FindDescendantOfType(kDocTypeWord))->SetConfidence(100);
  ASSERT_EQ(doc.Save(), kStatusOk);
  // The page is released before it is loaded again, so that the text checked below comes from the
  // file and not from the page still in memory.
  ASSERT_EQ(doc.ReleasePage(), kStatusOk);
  ASSERT_EQ(doc.LoadPage(1, false, true, false, false, nullptr), kStatusOk);
  EXPECT_NE(DescribeTree(doc.GetCurrentPage()).find("\"Page\" conf 100"), std::string::npos);
}

TEST_F(DocFileTest, ADocumentWithoutItsFileStartsEmpty) {
  kwDoc doc(FileNamed("none.qsd"), true);
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(doc.GetVersion(), 0);
  EXPECT_EQ(doc.GetPageCount(), 0);
  // Starting at -1 shows that GetSize writes both values even when there is no page.
  int32_t w = -1, h = -1;
  doc.GetSize(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_TRUE(doc.GetRect().SameEdges(kwRect()));
  EXPECT_EQ(doc.ReleasePage(), kStatusOk);
  EXPECT_EQ(doc.GetCurrentPageNumber(), 0);
  EXPECT_FALSE(home_.Exists("none.bak"));
  kwPage* page = nullptr;
  ASSERT_EQ(doc.NewPage(1, &page), kStatusOk);
  page->CopyRect(kwRect(0, 100, 0, 200));
  doc.GetSize(&w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  // Page 1 has been neither saved nor released at this point, and a second NewPage is refused.
  EXPECT_EQ(doc.NewPage(2, &page), kStatusWrongObject);
}

TEST_F(DocFileTest, TheEmptyFileOfADocumentThatNeverSavedIsANewDocument) {
  {
    kwDoc doc(FileNamed("later.qsd"), false);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  }
  EXPECT_EQ(home_.Read("later.qsd"), "");
  {
    kwDoc doc(FileNamed("later.qsd"), true);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_EQ(doc.GetVersion(), 0);
    kwPage* page = nullptr;
    ASSERT_EQ(doc.NewPage(1, &page), kStatusOk);
    doc.SetPageCount(1);
    ASSERT_EQ(doc.Save(), kStatusOk);
  }
  kwDoc doc(FileNamed("later.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(doc.GetPageCount(), 1);
  EXPECT_EQ(doc.LoadPage(1, false, true, false, false, nullptr), kStatusOk);
}

TEST_F(DocFileTest, ABackupIsMadeOnceAndAnOldOneIsKept) {
  MakeDocument("kept.qsd", 1);
  std::string bytes = home_.Read("kept.qsd");
  {
    // The second argument asks for a backup at opening. It gets the document's name with the
    // ending .bak, and a file already there is left as it is.
    kwDoc doc(FileNamed("kept.qsd"), true);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  }
  EXPECT_EQ(home_.Read("kept.bak"), bytes);
  home_.Write("kept.bak", "older backup");
  {
    kwDoc doc(FileNamed("kept.qsd"), true);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  }
  EXPECT_EQ(home_.Read("kept.bak"), "older backup");
}

TEST_F(DocFileTest, OldVersionsReadAndAreUpgradedWithTheOriginalInTheBackup) {
  struct Case {
    const char* name;
    int version;
    bool marker;
    // The picture's name with its quotes, as DescribeTree prints it; an empty pair stands for a
    // record without a name.
    const char* picture;
  } cases[] = {
      {"0.91", 91, false, "\"\""},
      {"1.00 without the marker", 100, false, "\"\""},
      {"1.00 with the marker", 100, true, "\"pic\""},
      {"1.01: two-byte spaces", 101, false, "\"pic\""},
      {"1.02: four-byte spaces", 102, false, "\"pic\""},
      {"1.02 with the marker", 102, true, "\"pic\""},
      {"1.03", 103, false, "\"pic\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = OldFile(c.version, {OldPage(c.version, 1, {"old", "text"}, c.marker, 0),
                                           OldPage(c.version, 2, {"second", "page", "here"}, c.marker, 0)});
    home_.Write("old.qsd", file);
    // An existing backup is never overwritten, so one left by the previous case would make the
    // comparison with this case's bytes fail.
    std::remove(home_.At("old.bak").c_str());
    std::vector<std::string> pages;
    {
      kwDoc doc(FileNamed("old.qsd"), false);
      ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
      EXPECT_EQ(doc.GetVersion(), 103);
      EXPECT_EQ(doc.GetPageCount(), 2);
      EXPECT_FALSE(doc.IsWritten());
      // The upgrade has already happened in the constructor, so these pages are read from the
      // converted file, not from the old layout.
      for (int n = 1; n <= 2; ++n) pages.push_back(PageText(doc, n));
    }
    std::string now = home_.Read("old.qsd");
    EXPECT_EQ(I16(now, 4), 103);
    if (c.version < 103) {
      EXPECT_EQ(home_.Read("old.bak"), file) << "the original bytes";
      EXPECT_EQ(Chain(now).size(), 2u);
    } else {
      // Version 103 needs no upgrade: opening and reading leave the bytes alone and make no
      // backup.
      EXPECT_EQ(now, file);
      EXPECT_FALSE(home_.Exists("old.bak"));
    }
    EXPECT_NE(pages[0].find("\"old\""), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("\"text\""), std::string::npos);
    EXPECT_NE(pages[1].find("\"here\""), std::string::npos);
    EXPECT_NE(pages[0].find(std::string("pic [1 2 3 4] ") + c.picture), std::string::npos) << pages[0];
    EXPECT_NE(pages[0].find("(100,502)-(900,502) thick 4"), std::string::npos);
    EXPECT_NE(pages[1].find("width 60"), std::string::npos);
    EXPECT_NE(pages[1].find("page 2 in-file 1 image /scans/page.tif"), std::string::npos);
  }
}

TEST_F(DocFileTest, AnUpgradeKeepsABackupAlreadyThere) {
  std::string file = OldFile(101, {OldPage(101, 1, {"a", "b"}, false, 0)});
  home_.Write("old.qsd", file);
  home_.Write("old.bak", "someone's backup");
  {
    kwDoc doc(FileNamed("old.qsd"), false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_NE(PageText(doc, 1).find("\"b\""), std::string::npos);
  }
  EXPECT_EQ(home_.Read("old.bak"), "someone's backup");
  EXPECT_EQ(I16(home_.Read("old.qsd"), 4), 103);
}

// A view with a window whose person answers every box as told.
class AnsweringView : public ShellView {
 public:
  explicit AnsweringView(int32_t a) : answer(a) {}
  void ShowInfo(const std::string&) override {}
  bool Ask(const std::string&, bool d) override { return d; }
  bool HasWindow() const override { return true; }
  // Keeps the question for the test to compare and returns the answer given at construction. An
  // upgrade has to offer OK and Cancel, no other set of buttons.
  int32_t CaptionedBox(const std::string&, const std::string& text, BoxButtons buttons, BoxIcon, int32_t) override {
    asked = text;
    EXPECT_EQ(buttons, BoxButtons::kOkCancel);
    return answer;
  }
  int32_t answer;
  std::string asked;
};

TEST_F(DocFileTest, WithAWindowThePersonIsAskedBeforeTheUpgrade) {
  std::string file = OldFile(101, {OldPage(101, 1, {"a", "b"}, false, 0)});
  home_.Write("asked.qsd", file);
  AnsweringView cancel(kDialogCancel);
  SetRecognizerView(&cancel);
  {
    kwDoc doc(FileNamed("asked.qsd"), false);
    // Cancel stops the opening before anything is touched: the file keeps its bytes and no backup
    // appears.
    EXPECT_EQ(TakeConstructionStatus(), kStatusUserStop);
  }
  EXPECT_EQ(cancel.asked, "asked.qsd was written by version 1.01 of the document format. Convert it to version 1.03?");
  EXPECT_EQ(home_.Read("asked.qsd"), file);
  EXPECT_FALSE(home_.Exists("asked.bak"));
  AnsweringView ok(kDialogOk);
  SetRecognizerView(&ok);
  {
    kwDoc doc(FileNamed("asked.qsd"), false);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  }
  // The views are local to this test, so the pointer has to be cleared before they are destroyed,
  // or later code would call a dead object.
  SetRecognizerView(nullptr);
  EXPECT_EQ(I16(home_.Read("asked.qsd"), 4), 103);
}

TEST_F(DocFileTest, AnUpgradeThatFailsPutsTheOriginalBack) {
  // Page 2 of two is missing: the conversion stops there.
  Bytes page = OldPage(100, 1, {"a", "b"}, false, 0);
  std::string file = OldFile(100, {page});
  // Offset 14 is the low byte of the page count, so the header promises two pages while the chain
  // holds one.
  file[14] = 2;
  home_.Write("broken.qsd", file);
  {
    kwDoc doc(FileNamed("broken.qsd"), false);
    EXPECT_EQ(TakeConstructionStatus(), kStatusBadArgument);
  }
  EXPECT_EQ(home_.Read("broken.qsd"), file);
  EXPECT_EQ(home_.Read("broken.bak"), file);
}

TEST_F(DocFileTest, VersionsOutsideTheReadRangeAreRefused) {
  // 90 and 104 lie just outside the range of 91 to 103. -103 shows that the version is read with
  // its sign, and 0 is refused in a file although a new document reports it as its version.
  for (int version : {90, 104, 0, -103}) {
    std::string file = OldFile(version, {OldPage(103, 1, {"x"}, false, 0)});
    home_.Write("range.qsd", file);
    {
      kwDoc doc(FileNamed("range.qsd"), false);
      EXPECT_EQ(TakeConstructionStatus(), kStatusUserStop) << version;
    }
    EXPECT_EQ(home_.Read("range.qsd"), file);
    EXPECT_FALSE(home_.Exists("range.bak"));
  }
  // The fourth byte is 58 instead of 57. With 34 bytes the file is longer than a header, so its
  // length is not what gets it refused.
  home_.Write("magic.qsd", "\x02\x04\x4B\x58" + std::string(30, '\0'));
  {
    kwDoc doc(FileNamed("magic.qsd"), false);
    EXPECT_EQ(TakeConstructionStatus(), 9085);
  }
}

TEST_F(DocFileTest, ACountedTextOf2048IsRefusedAndSoIsAPathThatLongAtSave) {
  Bytes page;
  page.i32(0x6A636E01).i16(1).i32(0).text(std::string(2048, 'p'));
  home_.Write("long.qsd", OldFile(103, {page}));
  {
    kwDoc doc(FileNamed("long.qsd"), false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    // Opening succeeded, since the records are not read until a page is loaded; the overlong path
    // shows up here. The longest text accepted is 2047 bytes.
    EXPECT_EQ(doc.LoadPage(1, false, true, false, false, nullptr), kStatusLimit);
    EXPECT_EQ(doc.GetCurrentPage()->GetCurrentLayer(), nullptr);
  }

  MakeDocument("keep.qsd", 1);
  std::string before = home_.Read("keep.qsd");
  kwDoc doc(FileNamed("keep.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(doc.LoadPage(1, false, true, false, false, nullptr), kStatusOk);
  std::string folder = "/" + std::string(200, 'f');
  // Twelve folders of 201 characters each, slash included, make 2412, well past the limit.
  for (int i = 0; i < 11; ++i) folder += "/" + std::string(200, 'g');
  doc.GetCurrentPage()->ImageFile().SetFolder(folder.c_str());
  ASSERT_GT(std::strlen(doc.GetCurrentPage()->ImageFile().GetPath()), 2047u);
  doc.GetCurrentPage()->SetModified(true);
  EXPECT_EQ(doc.Save(), kStatusLimit);
  EXPECT_EQ(doc.SavePage(), kStatusLimit);
  // The page stays marked as modified after the failed saves, so its changes still count as
  // unsaved.
  EXPECT_TRUE(doc.GetCurrentPage()->IsModified());
  // The document is still open, so what it has buffered must reach the disk before the file is
  // read.
  doc.Stream().Flush();
  std::string after = home_.Read("keep.qsd");
  EXPECT_EQ(after.substr(24), before.substr(24)) << "the records and the font table as they were";
}

TEST_F(DocFileTest, ABrokenChainAndAMissingPageGiveTheirStatuses) {
  MakeDocument("chain.qsd", 2);
  std::string b = home_.Read("chain.qsd");
  auto chain = Chain(b);
  ASSERT_EQ(chain.size(), 2u);
  std::string broken = b;
  // Damages the first byte of the second record's tag and leaves the first record and its link
  // whole, so page 1 can still be found.
  broken[static_cast<size_t>(chain[1].first)] = 'X';
  home_.Write("chain.qsd", broken);
  kwDoc doc(FileNamed("chain.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(doc.FindPageRecord(1, 0), kStatusOk);
  EXPECT_EQ(doc.Stream().Tell(), 24);
  EXPECT_EQ(doc.FindPageRecord(2, 0), 9086);
  // Page 7 does not exist, but the search meets the damaged record before it reaches the end of
  // the chain, so the status is 9086 and not kStatusBadArgument.
  EXPECT_EQ(doc.FindPageRecord(7, 0), 9086);
  // A link back to the record itself or before it ends the search.
  std::string looped = b;
  // The four bytes make the link 0x80000000, which read with its sign is the lowest 32-bit number
  // and points far back before the file.
  looped[static_cast<size_t>(chain[0].first) + 6] = 0;
  looped[static_cast<size_t>(chain[0].first) + 7] = 0;
  looped[static_cast<size_t>(chain[0].first) + 8] = 0;
  looped[static_cast<size_t>(chain[0].first) + 9] = static_cast<char>(0x80);
  home_.Write("loop.qsd", looped);
  kwDoc loop(FileNamed("loop.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(loop.FindPageRecord(2, 0), 9086);
  MakeDocument("two.qsd", 2);
  kwDoc two(FileNamed("two.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  // This chain is sound and simply ends without page 3, which gives a different status from a
  // broken one.
  EXPECT_EQ(two.FindPageRecord(3, 0), kStatusBadArgument);
  // The second argument can be a record's offset instead of 0. The one taken from chain.qsd fits
  // here because both files were made from the same two pages.
  EXPECT_EQ(two.FindPageRecord(2, chain[1].first), kStatusOk);
}

TEST_F(DocFileTest, ThePageRecordNeedsItsThreeLayers) {
  Bytes page;
  page.i32(0x6A636E01).i16(1).i32(0).text("/x.tif").i16(0).u8(1).i16(0).i16(0).i16(0).i16(0).i32(0).i32(1000);
  // The child count is 2 and two empty layers follow, so the record is consistent in itself and
  // lacks just the third layer.
  page.rect(0, 0, 10, 10).i16(0).i32(0).i16(2).u8(3).rect(0, 0, 0, 0).i16(0).i32(0).i16(0);
  page.u8(3).rect(0, 0, 0, 0).i16(0).i32(0).i16(0);
  home_.Write("layers.qsd", OldFile(103, {page}));
  kwDoc doc(FileNamed("layers.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(doc.LoadPage(1, false, true, false, false, nullptr), kStatusWrongObject);
  EXPECT_EQ(doc.GetCurrentPage()->GetLayer(1), nullptr);
  EXPECT_TRUE(doc.GetCurrentPage()->IsFromFile());
}

TEST_F(DocFileTest, RecordsNestOnlySoDeep) {
  // Frames inside frames, far deeper than any document the program writes.
  Bytes inner;
  inner.rect(0, 0, 0, 0).i16(0).i32(0).i16(0);
  // Each round wraps what is there in another frame and adds 17 bytes, so 200 levels take about
  // 3.4 KB: the depth is extreme while the file stays small.
  for (int i = 0; i < 200; ++i) {
    Bytes outer;
    outer.rect(0, 0, 0, 0).i16(0).i32(0).i16(1).u8(4).add(inner);
    inner = outer;
  }
  Bytes page;
  page.i32(0x6A636E01).i16(1).i32(0).text("/x.tif").i16(0).u8(1).i16(0).i16(0).i16(0).i16(0).i32(0).i32(1000);
  page.rect(0, 0, 10, 10).i16(0).i32(0).i16(1).u8(4).add(inner);
  home_.Write("deep.qsd", OldFile(103, {page}));
  kwDoc doc(FileNamed("deep.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(doc.LoadPage(1, false, true, false, false, nullptr), kStatusWrongObject);
}

TEST_F(DocFileTest, EveryTruncationAndOneByteChangeGivesAStatus) {
  MakeDocument("fuzz.qsd", 3);
  const std::string file = home_.Read("fuzz.qsd");
  const int32_t endOfRecords = I32(file, 10);
  auto tryFile = [&](const std::string& bytes, Status* opened) {
    home_.Write("try.qsd", bytes);
    // A changed byte can turn the version into an older one, 103 ^ 1 = 102 for instance, and
    // opening then upgrades the file and leaves a backup. It is removed so that no try depends on
    // the one before.
    std::remove(home_.At("try.bak").c_str());
    Status worst = kStatusOk;
    {
      kwDoc doc(FileNamed("try.qsd"), false);
      *opened = TakeConstructionStatus();
      if (*opened == kStatusOk) {
        for (int16_t n = 1; n <= 3; ++n) {
          Status st = doc.LoadPage(n, false, true, false, false, nullptr);
          if (st != kStatusOk) worst = st;
        }
      }
    }
    // A refused opening decides the result; otherwise it is the status of the last page that
    // failed to load, or kStatusOk if the three pages loaded.
    return *opened != kStatusOk ? *opened : worst;
  };
  int failures = 0;
  for (size_t cut = 0; cut < file.size(); ++cut) {
    Status opened = kStatusOk;
    Status st = tryFile(file.substr(0, cut), &opened);
    // Nothing at all is a new document; any header cut short is refused.
    EXPECT_TRUE(cut >= 20 || (opened != kStatusOk) == (cut > 0)) << "a header cut at " << cut;
    // At cut 0 the file opens as a new document, but it has no pages to load, so this holds there
    // too. A cut inside the font table may go unnoticed.
    EXPECT_TRUE(static_cast<int32_t>(cut) >= endOfRecords || st != kStatusOk) << "records cut at " << cut;
    failures += st != kStatusOk;
  }
  for (size_t at = 0; at < file.size(); ++at) {
    // The three masks flip the whole byte, its lowest bit and its highest bit, which is the sign
    // in the top byte of a number.
    for (int change : {0xFF, 0x01, 0x80}) {
      std::string bad = file;
      bad[at] = static_cast<char>(bad[at] ^ change);
      Status opened = kStatusOk;
      failures += tryFile(bad, &opened) != kStatusOk;
    }
  }
  // The cuts can add at most one failure per byte of the file, so passing this limit takes
  // failures from changed bytes as well. Single changes are not required to fail, since a
  // different confidence or colour is still a valid file.
  EXPECT_GT(failures, static_cast<int>(file.size()));
}

TEST_F(DocFileTest, TheFontTableIsReadFromTheJobsDocument) {
  // A document that does not exist is no error: there is no table to read.
  EXPECT_EQ(ReadDocFontTable(FileNamed("absent.qsd")), kStatusOk);
  MakeDocument("fonts.qsd", 1);
  EXPECT_EQ(ReadDocFontTable(FileNamed("fonts.qsd")), kStatusOk);
  std::string b = home_.Read("fonts.qsd");
  std::string other = b;
  // The table's first byte changes from 4 to 5, which makes it unreadable once it is really read.
  other[static_cast<size_t>(I32(b, 10))] = 5;
  home_.Write("fonts.qsd", other);
  // The table that was saved to the file holds its fonts: nothing is read.
  EXPECT_EQ(ReadDocFontTable(FileNamed("fonts.qsd")), kStatusOk);
  // The two tables outlive the document objects and still hold what was saved. They have to be
  // cleared before a call goes to the file and meets the damaged byte.
  DocumentFontTable().Clear();
  JobFontTable().Clear();
  EXPECT_EQ(ReadDocFontTable(FileNamed("fonts.qsd")), kStatusBadFormat);
  other = b;
  // The header is checked as at opening and gives the same statuses: 9085 for a wrong fourth byte
  // and kStatusUserStop for version 104.
  other[3] = 0;
  home_.Write("fonts.qsd", other);
  EXPECT_EQ(ReadDocFontTable(FileNamed("fonts.qsd")), 9085);
  other = b;
  other[4] = 104;
  home_.Write("fonts.qsd", other);
  EXPECT_EQ(ReadDocFontTable(FileNamed("fonts.qsd")), kStatusUserStop);
}

}  // namespace
