/*
 * Builds small pages in memory, exports them through kwTextWriter into a temporary home and
 * compares the file's exact contents. Most tests go through Export, which opens, writes every page
 * and closes; the others drive the writer directly to see progress codes, failures, an abandoned
 * file or a pipe. The fixture owns the pages it makes and deletes them at teardown. Progress codes
 * arrive through a plain callback and gather in a list shared by the whole program, so the test
 * that uses it clears it first.
 */
#include "recognizer/image/textwriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "recognizer/image/docfixture.h"
#include "recognizer/framework/messageargs.h"

namespace {

std::vector<int>& Progress() {
  static std::vector<int> codes;
  return codes;
}
void NoteProgress(Status code, const char* text) {
  // Keeps only the messages whose text is "$", so that other reports do not mix with the progress
  // codes.
  if (text && std::string(text) == "$") Progress().push_back(code);
}

class TextWriterTest : public DocTest {
 protected:
  void TearDown() override {
    for (kwPage* p : pages_) delete p;
    DocTest::TearDown();
  }
  // The fixture keeps ownership; the pointer returned is good until TearDown.
  kwPage* Page(const std::vector<std::pair<int16_t, std::vector<TextLineSpec>>>& frames) {
    kwPage* page = MakeTextPage(frames);
    pages_.push_back(page);
    return page;
  }
  std::string Export(const std::vector<kwPage*>& pages) {
    kwTextWriter writer(nullptr);
    std::string path = home_.At("out.txt");
    EXPECT_EQ(writer.Open(path.c_str()), kStatusOk);
    // The range is shared out by the number of pages, so the list must not be empty.
    int16_t step = static_cast<int16_t>(writer.GetProgressRange() / static_cast<int16_t>(pages.size()));
    int16_t done = 0;
    for (kwPage* p : pages) {
      EXPECT_EQ(writer.WritePage(p, done, step), kStatusOk);
      done = static_cast<int16_t>(done + step);
    }
    EXPECT_EQ(writer.Close(), kStatusOk);
    return home_.Read("out.txt");
  }
  std::vector<kwPage*> pages_;
};

TEST_F(TextWriterTest, LinesKeepTheirRoughSpacingAndIndentation) {
  // Each rectangle gives top, bottom, left and right, and the number after it is the baseline. In
  // the case with baseline 140, the start at 950 is not left of 1000 - 100, but 2 x (140 - 80)
  // exceeds 100, so a new line begins with 950 / 100 = 9 spaces.
  struct Case {
    const char* name;
    std::vector<TextLineSpec> lines;
    const char* text;
  } cases[] = {
      {"beside the line before, 300 to the right: 4 spaces",
       {{kwRect(0, 100, 0, 1000), 80, {"a"}}, {kwRect(0, 100, 1300, 2000), 80, {"b"}}},
       "a    b\n\n"},
      {"500 lower, starting left of the end before: 5 line ends",
       {{kwRect(0, 100, 0, 1000), 80, {"a"}}, {kwRect(500, 600, 0, 1000), 580, {"b"}}},
       "a\n\n\n\n\nb\n\n"},
      {"3000 lower: 10 line ends",
       {{kwRect(0, 100, 0, 1000), 80, {"a"}}, {kwRect(3000, 3100, 0, 1000), 3080, {"b"}}},
       "a\n\n\n\n\n\n\n\n\n\nb\n\n"},
      {"at the frame's edge, 150 and 200 in: 0, 0 and 2 spaces",
       {{kwRect(0, 100, 0, 1000), 80, {"a"}},
        {kwRect(100, 200, 150, 1000), 180, {"b"}},
        {kwRect(200, 300, 200, 1000), 280, {"c"}}},
       "a\nb\n  c\n\n"},
      {"a first line 200 in", {{kwRect(0, 100, 200, 1000), 80, {"a"}}}, "  a\n\n"},
      {"a low line is at least one unit of 90",
       {{kwRect(0, 50, 0, 1000), 40, {"a"}}, {kwRect(0, 50, 1180, 2000), 40, {"b"}}},
       "a   b\n\n"},
      {"under the end of the line before with a baseline more than half a unit lower",
       {{kwRect(0, 100, 0, 1000), 80, {"a"}}, {kwRect(0, 100, 950, 2000), 140, {"b"}}},
       "a\n         b\n\n"},
      {"under the end of the line before with a baseline less than half a unit lower",
       {{kwRect(0, 100, 0, 1000), 80, {"a"}}, {kwRect(0, 100, 950, 2000), 120, {"b"}}},
       "a b\n\n"},
      {"words and spaces", {{kwRect(0, 100, 0, 5000), 80, {"one", "two", "three"}}}, "one two three\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Export({Page({{0, c.lines}})}), c.text) << c.name;
}

TEST_F(TextWriterTest, FramesFollowEachOtherAndPagesArePartedByAFormFeed) {
  // The second frame lies 900 lower, yet only the two line ends that close the first frame part
  // them: distances between frames do not count.
  kwPage* first = Page({{0, {{kwRect(0, 100, 0, 1000), 80, {"one"}}}}, {0, {{kwRect(900, 1000, 0, 1000), 980, {"two"}}}}});
  kwPage* second = Page({{0, {{kwRect(0, 100, 0, 1000), 80, {"three"}}}}});
  // Something in the text layer that is no frame is passed over.
  Make<kwColorRect>(second->GetLayer(3), kDocTypeColorRect);
  EXPECT_EQ(Export({first, second}), "one\n\ntwo\n\n\x0c\nthree\n\n");
}

TEST_F(TextWriterTest, CodesAbove127BecomeLookAlikesOrUnderscores) {
  std::string codes;
  for (int c : {145, 146, 147, 148, 149, 176, 150, 151, 164, 233, 200, 255, 128, 127, 65}) codes.push_back(static_cast<char>(c));
  // The byte e9 is code 233, which has no look-alike and becomes "_".
  kwPage* page = Page({{0, {{kwRect(0, 100, 0, 5000), 80, {"caf\xe9", codes}}}}});
  // The literal is split before "A" because a hex escape would take that letter as another digit.
  EXPECT_EQ(Export({page}), "caf_ `'\"\"oo--O___\xE2\x82\xAC\x7F" "A\n\n");
}

TEST_F(TextWriterTest, ProgressGoesOverTheItemsOfThePage) {
  SetMessageCallback(NoteProgress);
  // The list outlives a single test, so codes from an earlier one are dropped.
  Progress().clear();
  kwPage* page = Page({{0, {{kwRect(0, 100, 0, 1000), 80, {"a"}}, {kwRect(200, 300, 0, 1000), 280, {"b"}}}}});
  kwTextWriter writer(nullptr);
  ASSERT_EQ(writer.Open(home_.At("p.txt").c_str()), kStatusOk);
  // Base 10 and step 30 over three items add 10 for each item done.
  ASSERT_EQ(writer.WritePage(page, 10, 30), kStatusOk);
  EXPECT_EQ(writer.Close(), kStatusOk);
  // A frame and its two lines: three items.
  EXPECT_EQ(Progress(), std::vector<int>({20, 30, 40}));
  // Later tests must not go on reporting into this list.
  SetMessageCallback(nullptr);
}

TEST_F(TextWriterTest, ADocumentReadBackFromItsFileExportsItsText) {
  WriteTwoPageDocument(home_.At("export.qsd"));
  kwDoc doc(FileNamed("export.qsd"), false);
  // A constructor returns no status, so a failure to read the file is asked for here.
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  kwTextWriter writer(&doc);
  ASSERT_EQ(writer.Open(home_.At("doc.txt").c_str()), kStatusOk);
  // Pages are numbered from 1, and each is loaded just before it is written, as the writer is
  // handed the document's current page.
  for (int16_t n = 1; n <= doc.GetPageCount(); ++n) {
    ASSERT_EQ(doc.LoadPage(n, false, true, false, false, nullptr), kStatusOk);
    ASSERT_EQ(writer.WritePage(doc.GetCurrentPage(), 0, 50), kStatusOk);
  }
  ASSERT_EQ(writer.Close(), kStatusOk);
  EXPECT_EQ(home_.Read("doc.txt"), "Page 1\n  indented\n\n\x0c\nPage 2\n  indented\n\n");
}

TEST_F(TextWriterTest, FailuresAndAFileGivenUp) {
  kwTextWriter writer(nullptr);
  const char *name, *filter, *extra;
  writer.GetFormatInfo(&name, &filter, &extra);
  EXPECT_STREQ(name, "ASCII Text");
  EXPECT_STREQ(filter, "*.txt;");
  EXPECT_STREQ(extra, "");
  EXPECT_FALSE(writer.HasOptions());
  kwPage* page = Page({{0, {{kwRect(0, 100, 0, 1000), 80, {"a"}}}}});
  EXPECT_EQ(writer.WritePage(page, 0, 100), kStatusWrongObject) << "no file";
  EXPECT_EQ(writer.Open(home_.At("missing/out.txt").c_str()), kStatusFileFailed);
  // The failed Open left no file open, so Close has nothing to do and succeeds.
  EXPECT_EQ(writer.Close(), kStatusOk);

  home_.Write("kept.txt", "old text");
  {
    // The inner block ends without Close, so the destructor gives the output up and the old text
    // must survive.
    kwTextWriter dropped(nullptr);
    ASSERT_EQ(dropped.Open(home_.At("kept.txt").c_str()), kStatusOk);
    kwPage bare(nullptr);
    // The missing layer is noticed before anything is written, and the writer can still take the
    // next page.
    EXPECT_EQ(dropped.WritePage(&bare, 0, 100), kStatusWrongObject) << "no text layer";
    EXPECT_EQ(dropped.WritePage(page, 0, 100), kStatusOk);
  }
  EXPECT_EQ(home_.Read("kept.txt"), "old text");
  // Temporary names begin with the target's name, so counting by that prefix finds a leftover as a
  // second file.
  int files = 0;
  DIR* dir = opendir(home_.path.c_str());
  while (dirent* e = readdir(dir)) files += std::string(e->d_name).rfind("kept.txt", 0) == 0;
  closedir(dir);
  EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

// A pipe named as the output (as /dev/null or /dev/stdout are devices) is
// written into and stays a pipe: a file renamed over it would replace it.
TEST_F(TextWriterTest, APipeIsWrittenIntoNotReplaced) {
  const std::string path = home_.At("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The reading end is opened first, since opening a pipe for writing waits for a reader and this
  // test has a single thread. O_NONBLOCK keeps this open from waiting for a writer in turn.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  kwPage* page = Page({{0, {{kwRect(0, 100, 0, 1000), 80, {"piped"}}}}});
  {
    kwTextWriter writer(nullptr);
    ASSERT_EQ(writer.Open(path.c_str()), kStatusOk);
    EXPECT_EQ(writer.WritePage(page, 0, 100), kStatusOk);
    EXPECT_EQ(writer.Close(), kStatusOk);
  }
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // A rename over the path would have left a regular file here.
  EXPECT_TRUE(S_ISFIFO(after.st_mode)) << "the pipe was replaced by a plain file";
  char got[64] = {};
  // The written bytes wait in the pipe while the reader stays open. Reading one byte less than the
  // zeroed buffer holds keeps the text terminated.
  const ssize_t n = read(reader, got, sizeof got - 1);
  close(reader);
  EXPECT_GT(n, 0);
  EXPECT_NE(std::string(got).find("piped"), std::string::npos) << got;
  int files = 0;
  DIR* dir = opendir(home_.path.c_str());
  while (dirent* e = readdir(dir)) files += std::string(e->d_name).rfind("pipe", 0) == 0;
  closedir(dir);
  EXPECT_EQ(files, 1) << "no temporary file is left beside the pipe";
}

}  // namespace
