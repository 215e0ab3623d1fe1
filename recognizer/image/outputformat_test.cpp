/*
 * Exercises the base class through kwTextWriter, on documents built with the DocTest fixture. The
 * first test installs an opener that makes the page image in memory, then asks for it through a
 * word, the page itself and a word without a page. The second checks the default table and which
 * output types open.
 */
#include "recognizer/image/outputformat.h"

#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/image/textwriter.h"

namespace {

// The two resolutions differ, so a format that mixed up the axes would fail the checks for 400 and
// 300.
Status OpenAnything(kwInputImageRequest* request) {
  BitmapHandle h = 0;
  Status st = BCreate(8, 8, 1, &h);
  if (st != kStatusOk) return st;
  BSetXRes(h, 400);
  BSetYRes(h, 300);
  request->bitmap = h;
  return kStatusOk;
}

class OutputFormatTest : public DocTest {};

TEST_F(OutputFormatTest, SelectPageGivesTheImageOfTheObjectsPage) {
  SetPageImageOpener(OpenAnything);
  kwDoc doc(FileNamed("select.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  kwPage* page = nullptr;
  ASSERT_EQ(doc.NewPage(1, &page), kStatusOk);
  ASSERT_EQ(page->ImageFile().SetFromPath(home_.At("page.tif").c_str(), 2), kStatusOk);
  // The word lies below a line, a frame and the page, so SelectPage has to climb to find the page.
  kwDocTextLine* line = AddLine(AddFrame(page, kwRect(0, 500, 0, 5000)), kwRect(0, 100, 0, 5000), 80);
  kwWord* word = AddWord(line, "word", kwRect(0, 100, 0, 400));

  kwTextWriter format(&doc);
  EXPECT_EQ(format.GetTarget(), &doc);
  EXPECT_EQ(format.SelectPage(nullptr), -1);
  BitmapHandle h = format.SelectPage(word);
  EXPECT_NE(h, 0);
  EXPECT_EQ(h, page->GetImageHandle());
  EXPECT_EQ(format.GetXResolution(), 400);
  EXPECT_EQ(format.GetYResolution(), 300);
  EXPECT_EQ(format.SelectPage(page), h);

  // Outside a page: 0, and the resolutions stay.
  kwWord loose(nullptr);
  EXPECT_EQ(format.SelectPage(&loose), 0);
  EXPECT_EQ(format.GetXResolution(), 400);
  EXPECT_EQ(format.GetProgressRange(), 100);
  format.SetUserValue(7);
  EXPECT_EQ(format.GetUserValue(), 7);
}

TEST_F(OutputFormatTest, AFormatOfOneTypeHasATableOfOnePair) {
  kwDoc doc(FileNamed("doc.qsd"), 0);
  TakeConstructionStatus();
  kwTextWriter format(&doc);
  const char* const* table = format.GetFormatTable();
  EXPECT_STREQ(table[0], "ASCII Text");
  EXPECT_STREQ(table[1], "*.txt;");
  EXPECT_EQ(table[2], nullptr);
  // The base refuses type 1 without calling Open, so the file is first opened by the type 0 call.
  EXPECT_EQ(format.OpenForType(home_.At("out.txt").c_str(), 1), kStatusWrongObject);
  EXPECT_EQ(format.OpenForType(home_.At("out.txt").c_str(), 0), kStatusOk);
  EXPECT_TRUE(format.IsOpen());
}

}  // namespace
