/*
 * Compares the built-in class table with a listing file and checks its special classes, the
 * rebuilding of entries and what happens when memory runs out. CodeOfShape and Reading turn an
 * entry back into text, so a whole class can be compared as one line. Allocation failures are
 * forced by number on the utility pool, which SetUp creates, and the construction status tells
 * whether a table was built.
 */
#include "recognizer/recog/classtable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "recognizer/app/appservices.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class ClassTableTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
};

// The cp1252 code of a shape class: its row's, or for 319-403 the code the map gives it.
int32_t CodeOfShape(int32_t shape) {
  if (const kwClassRow* row = GetClassRow(shape)) return row->code;
  // The lowest code wins when several map to the shape; -1 means that no code does.
  for (int32_t code = 0; code < 256; ++code)
    if (CharToClassIndex(code) == shape) return code;
  return -1;
}

// What a class reads as, written like a listing line: "55: l I 1 ]".
std::string Reading(const kwCharClassTable& table, int32_t index) {
  std::string line = std::to_string(index) + ":";
  const kwCharClassEntry& entry = table.GetEntry(index);
  for (int16_t a = 0; a < entry.GetCount(); ++a) {
    const kwNumberTuple& alt = entry.GetCodes()[a];
    std::string cp1252;
    for (int16_t v = 0; v < alt.GetCount(); ++v) {
      int32_t code = CodeOfShape(alt.GetValues()[v]);
      // No code, or code 0, becomes a question mark; a zero byte would end the text early in
      // c_str() below.
      cp1252 += code > 0 ? static_cast<char>(code) : '?';
    }
    line += " ";
    line += Cp1252ToAutomationText(cp1252.c_str());
  }
  return line;
}

TEST_F(ClassTableTest, EveryClassReadsAsTheListingSays) {
  std::ifstream in(QUOR_CLASS_LISTING);
  ASSERT_TRUE(in) << QUOR_CLASS_LISTING;
  std::map<int32_t, std::string> listing;
  // stoi stops at the colon, so the number is the key while the value keeps the whole line for the
  // comparison.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') listing[std::stoi(line)] = line;
  ASSERT_EQ(listing.size(), 319u);
  kwCharClassTable table;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  for (int32_t i = 0; i < kRecClassCount; ++i) EXPECT_EQ(Reading(table, i), listing[i]);
}

TEST_F(ClassTableTest, ShapesOfTheNotedClasses) {
  kwCharClassTable table;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  int16_t most = 0;
  for (int32_t i = 0; i < kRecClassCount; ++i) {
    EXPECT_GE(table.GetEntry(i).GetCount(), 1) << i;
    most = std::max(most, table.GetEntry(i).GetCount());
  }
  EXPECT_EQ(most, 4);
  EXPECT_EQ(table.GetEntry(55).GetCount(), 4);
  for (int32_t i : {84, 85, 170, 171, 224, 225}) {
    ASSERT_EQ(table.GetEntry(i).GetCount(), 1) << i;
    EXPECT_EQ(table.GetEntry(i).GetCodes()[0].GetCount(), 3) << i;
  }
  const kwNumberTuple& ffi = table.GetEntry(84).GetCodes()[0];
  EXPECT_EQ(ffi.GetValues()[0], 191);
  EXPECT_EQ(ffi.GetValues()[1], 191);
  EXPECT_EQ(ffi.GetValues()[2], 208);
  // Row 277 gives the capital first, its neighbours the small letter.
  EXPECT_EQ(table.GetEntry(277).GetCodes()[0].GetValues()[0], 362);
  EXPECT_EQ(table.GetEntry(276).GetCodes()[0].GetValues()[0], 393);
  EXPECT_EQ(table.GetEntry(-1).GetCount(), 0);
  EXPECT_EQ(table.GetEntry(-1).GetCodes(), nullptr);
}

TEST_F(ClassTableTest, RebuildingAnEntry) {
  kwCharClassTable table;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);

  // The constructor has already filled this entry; a rebuild replaces its three alternatives and
  // does not add to them.
  ASSERT_EQ(table.BuildEntry(11), kStatusOk);
  EXPECT_EQ(table.GetEntry(11).GetCount(), 3);
  EXPECT_EQ(table.GetEntry(11).GetCodes()[2].GetValues()[0], 15);

  EXPECT_EQ(table.BuildEntry(-2), kStatusOk);
  EXPECT_EQ(table.BuildEntry(-1), kStatusOk);
  EXPECT_EQ(table.GetEntry(-1).GetCount(), 0);
  EXPECT_EQ(table.BuildEntry(319), kStatusBadArgument);
  EXPECT_EQ(table.BuildEntry(-3), kStatusBadArgument);
  // A failed allocation leaves the entry empty.
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  // Entry 12 held its alternatives until now; BuildEntry drops them before it allocates. Only the
  // one allocation fails, so the next call fills the entry again.
  EXPECT_EQ(table.BuildEntry(12), kStatusNoMemory);
  EXPECT_EQ(table.GetEntry(12).GetCount(), 0);
  EXPECT_EQ(table.BuildEntry(12), kStatusOk);
  EXPECT_EQ(table.GetEntry(12).GetCount(), 3);
}

TEST_F(ClassTableTest, FailedBuildStopsAndIsReported) {
  // The entry array, then class 0's alternatives: the second allocation fails.
  PoolFailNthAllocation(PoolGlobals().utilPool, 2);
  kwCharClassTable table;
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  // The constructor returned at class 0, so the later entries were constructed but not filled.
  for (int32_t i : {0, 1, 318}) EXPECT_EQ(table.GetEntry(i).GetCount(), 0) << i;
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  kwCharClassTable none;
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  // There is no entry array at all here: GetEntry answers with the default entry.
  EXPECT_EQ(none.GetEntry(5).GetCount(), 0);
}

TEST_F(ClassTableTest, InstalledTableIsResourceZero) {
  InstallCharClassTable();
  ASSERT_EQ(EnsureBuiltinTableResource(), kStatusOk);
  auto* table = dynamic_cast<kwCharClassTable*>(TheBlackboard().GetResource(0));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(PoolOfBlock(table), PoolGlobals().utilPool);
  EXPECT_EQ(table->GetEntry(55).GetCount(), 4);
  // The pointer in table must not be used from here on; resource 0 has to be gone for the table to
  // be built anew.
  TheBlackboard().DeleteResources();
  // The second allocation is the entry array: the build's failure is the job start's.
  PoolFailNthAllocation(PoolGlobals().utilPool, 2);
  EXPECT_EQ(EnsureBuiltinTableResource(), kStatusNoMemory);
  EXPECT_EQ(TheBlackboard().GetResource(0), nullptr);
  // The maker is global and would outlast this test.
  SetCharClassTableMaker(nullptr);
}

}  // namespace
