// The blackboard's memory report: every section even with no page, the
// same figures twice in a row, and what a page with characters counts.
#include "recognizer/recog/memoryreport.h"

#include <sstream>
#include <string>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/testks/recenv.h"

namespace {

// Section names in the order the report prints them. The first test looks for each one from where
// the previous was found, so two swapped sections fail it just as a missing one does.
const char* const kSections[] = {"BBO Memory",   "kwBBOList",    "kwCharBBO",  "kwCharResult",
                                 "kwBlob",       "kwPageBBO",    "kwTextRegion", "kwTextLine",
                                 "kwWordResult", "kwWordBBO",    "kwGrBlock",  "kwGrLine"};

std::string Report() {
  std::ostringstream out;
  PrintBlackboardMemoryReport(out);
  return out.str();
}

// A newline at the end of the text adds no empty last line, since getline then fails.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The count of a counter in a section; -1 when either is missing.
int32_t Count(const std::string& report, const std::string& section, const std::string& counter) {
  const std::vector<std::string> lines = Lines(report);
  size_t i = 0;
  while (i < lines.size() && lines[i] != section + " Statistics") ++i;
  // Stops at the next heading, so that a counter name used by several sections, such as total, is
  // taken from the wanted one only. When the section is missing, i is already past the end and the
  // result is -1.
  for (++i; i < lines.size() && lines[i].find(" Statistics") == std::string::npos; ++i) {
    std::istringstream fields(lines[i]);
    std::string label;
    int32_t count = -1;
    // The label is read up to the first blank, colon included: "shapes: 1" gives "shapes:" and 1.
    // A line without a number in second place is passed over.
    if (fields >> label >> count && label == counter + ":") return count;
  }
  return -1;
}

class MemoryReportTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // The pools must exist before a test body creates its objects.
    CreatePools();
  }
};

TEST_F(MemoryReportTest, AnEmptyBlackboardPrintsEverySectionWithZeros) {
  // The first round reports before the blackboard's Setup and the second after it; both must give
  // the same zeros.
  for (bool setUp : {false, true}) {
    if (setUp) ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    const std::string report = Report();
    const std::vector<std::string> lines = Lines(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "BlackBoard Memory By BBOs & KSEntries:");
    size_t at = 0;
    for (const char* section : kSections) {
      // Searching from the previous heading, not from the start, is what checks the order.
      const size_t found = report.find(std::string(section) + " Statistics\n", at);
      ASSERT_NE(found, std::string::npos) << section;
      at = found;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].find(" Statistics") != std::string::npos) continue;
      std::istringstream fields(lines[i]);
      std::string label, rest;
      int32_t count = -1;
      ASSERT_TRUE(fields >> label >> count) << lines[i];
      EXPECT_EQ(count, 0) << lines[i];
      EXPECT_FALSE(fields >> rest) << lines[i];  // no sums without a count
    }
    // A missing counter would give -1, so comparing with 0 also proves that the line was printed.
    EXPECT_EQ(Count(report, "kwCharResult", "shapes"), 0);
    EXPECT_EQ(Count(report, "kwCharBBO", "fontSegData"), 0);
    EXPECT_EQ(Count(report, "kwTextRegion", "baseLineEndPointsData"), 0);
    EXPECT_EQ(Count(report, "kwTextLine", "lineLocationData"), 0);
  }
}

TEST_F(MemoryReportTest, APageWithCharactersCountsItsObjectsAndResults) {
  kwBlackboard& bb = TheBlackboard();
  ASSERT_EQ(bb.Setup(), kStatusOk);
  auto* page = new kwPageBBO(BBO_PAGE, kwRect(0, 200, 0, 200));
  ASSERT_TRUE(bb.AddRoot(page));
  auto* line = new kwTextLine(BBO_TEXT_LINE, kwRect(10, 40, 10, 100));
  ASSERT_TRUE(bb.AddChild(line, page));
  auto* word = new KW_WORD(BBO_WORD, kwRect(10, 40, 10, 60));
  ASSERT_TRUE(bb.AddChild(word, line));
  auto* one = new KW_CHAR(kwRect(10, 40, 10, 20), 0);
  auto* two = new KW_CHAR(kwRect(10, 40, 21, 30), 0);
  ASSERT_TRUE(bb.AddChild(one, word));
  ASSERT_TRUE(bb.AddChild(two, word));
  const int32_t e = CharToClassIndex('e'), f = CharToClassIndex('f'), i = CharToClassIndex('i');
  ASSERT_EQ(one->AddSingleCandidateResult(3, e, 80), kStatusOk);
  // A result without a class, given as -1, still counts as a result of the character.
  ASSERT_EQ(one->AddSingleCandidateResult(4, -1, 0), kStatusOk);
  // The local result is only the source of the copy. It hangs on no page, so the report counts the
  // copy and not this one.
  kwCharResult ligature(5, 70);
  // Two classes with a box for each, which is what makes the shapes and positions counters 1; the
  // two single results add nothing to them.
  const int32_t fi[2] = {f, i};
  const kwRect boxes[2] = {kwRect(10, 40, 21, 25), kwRect(10, 40, 25, 30)};
  ASSERT_EQ(ligature.SetCandidates(fi, boxes, 2), kStatusOk);
  ASSERT_EQ(two->AddResultCopy(ligature), kStatusOk);
  auto* blob = new kwBlob(BBO_BLOB, kwRect(10, 12, 10, 18));
  const uint8_t bits[2] = {0xFF, 0x81};
  kwCharImage* ink = new kwCharImage();
  ASSERT_EQ(ink->SetFromRuns(bits, 2, 1), kStatusOk);
  ASSERT_EQ(blob->SetRunsFromImage(ink), kStatusOk);
  ASSERT_TRUE(bb.AddChild(blob, one));

  const std::string first = Report();
  EXPECT_EQ(Report(), first);  // the counters are cleared before each collection
  // The six objects are the page, the line, the word, two characters and the blob. The three
  // results are the two on the first character and the copied ligature on the second. The zero
  // rows check that kinds absent from this page stay at zero.
  struct Row {
    const char* section;
    const char* counter;
    int32_t count;
  } rows[] = {
      {"BBO Memory", "total", 6},     {"BBO Memory", "ksEntries", 6}, {"kwCharBBO", "total", 2},
      {"kwCharBBO", "ksTables", 2},   {"kwCharBBO", "fontSegData", 0}, {"kwCharResult", "total", 3},
      {"kwCharResult", "shapes", 1},  {"kwCharResult", "positions", 1}, {"kwBlob", "total", 1},
      {"kwBlob", "transData", 1},     {"kwPageBBO", "total", 1},       {"kwTextLine", "total", 1},
      {"kwWordBBO", "total", 1},      {"kwGrLine", "total", 0},        {"kwTextRegion", "total", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(Count(first, row.section, row.counter), row.count) << row.section << " " << row.counter;
}

}  // namespace
