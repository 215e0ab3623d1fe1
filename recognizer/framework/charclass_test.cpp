#include "recognizer/framework/charclass.h"
#include "recognizer/framework/emptyclasstable.h"

#include <fstream>
#include <sstream>
#include <string>

#include "recognizer/framework/blackboard.h"
#include "recognizer/testks/recenv.h"

namespace {

class CharClassTest : public RecTest {};

kwCharClass Row(int32_t index) {
  kwCharClass c;
  c.Init();
  c.SetClass(index);
  return c;
}

// The build's table is the data file's, row for row.
TEST_F(CharClassTest, TableIsTheDataFileRowForRow) {
  std::ifstream in("recognizer/data/charclasses.tsv");
  ASSERT_TRUE(in) << "run from the source tree";
  std::string line;
  int32_t rows = 0;
  bool columns = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (!columns) {
      columns = true;  // the column line
      continue;
    }
    std::istringstream f(line);
    int32_t row, code, a, b, variant, flags, number;
    std::string ch;
    ASSERT_TRUE(f >> row >> code >> ch >> a >> b >> variant >> flags >> number) << line;
    ASSERT_EQ(row, rows) << line;
    const kwClassRow* r = GetClassRow(row);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, code) << line;
    EXPECT_EQ(r->sizeA, a) << line;
    EXPECT_EQ(r->sizeB, b) << line;
    EXPECT_EQ(r->variant, variant) << line;
    EXPECT_EQ(r->flags, flags) << line;
    EXPECT_EQ(r->classNumber, row + 1) << line;
    if (ch != "-") EXPECT_EQ(static_cast<int32_t>(static_cast<unsigned char>(ch[0])), code) << line;
    ++rows;
  }
  EXPECT_EQ(rows, kClassRowCount);
  EXPECT_EQ(GetClassRow(kClassRowCount), nullptr);
  EXPECT_EQ(GetClassRow(-1), nullptr);
}

TEST_F(CharClassTest, CodesMapToTheirFirstRowOrTheRowlessIndices) {
  struct Case {
    int32_t code, index;
  } cases[] = {
      {65, 34},    // A
      {48, 15},    // 0
      {32, -1},    // blank
      {152, 304},  // the row of "~"
      {233, 381},  // no row: 319 + its place among the rowless codes
      {162, 319},  {165, 322}, {167, 323}, {182, 333}, {186, 334}, {255, 403},
      {166, -1},   {172, -1},  {185, -1},
      {102, 191},  // f: its first row of two groups
      {161, 318},  {33, 0},    {0, -1},    {127, -1},
      {-23, 381},  // taken as the unsigned byte 233
  };
  for (const Case& c : cases) EXPECT_EQ(CharToClassIndex(c.code), c.index) << "code " << c.code;
  // Every code with rows maps to a row of that code, and that row is its first.
  for (int32_t code = 0; code < 256; ++code) {
    int32_t index = CharToClassIndex(code);
    if (index < 0 || index >= kClassRowCount || code == 152) continue;
    EXPECT_EQ(ClassIndexToChar(index), code);
    if (index > 0) EXPECT_NE(ClassIndexToChar(index - 1), code);
  }
}

TEST_F(CharClassTest, DescriptorsCompareByCharacterAndVariantMarks) {
  struct Case {
    int32_t a, b;
    bool compatible;
  } cases[] = {
      {34, 35, true},    // A, variants 0 and 64
      {35, 36, false},   // variants 64 and 128: opposite marks
      {71, 73, true},    // I, variants 1 and 129: equal low bits
      {37, 38, false},   // 144 and 160: bits 4 and 5 are opposite
      {70, 71, true},    // low bits 0 and 1: a subset
      {123, 128, false}, // U, variants 1 and 2: each has a bit the other lacks
      {34, 39, false},   // A and B
      {36, 37, true},    // 128 and 144: no pair of opposites
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Row(c.a).Compare(Row(c.b)), c.compatible) << c.a << " " << c.b;
    EXPECT_EQ(Row(c.b).Compare(Row(c.a)), c.compatible) << c.b << " " << c.a;
    EXPECT_EQ(Row(c.a).Conflicts(Row(c.b)), !c.compatible);
  }
}

TEST_F(CharClassTest, DescriptorFieldsAndTests) {
  kwCharClass c;
  c.Init();
  EXPECT_EQ(c.index, -1);
  EXPECT_EQ(c.character, 0);
  EXPECT_EQ(c.SetFromIndex(208), kStatusOk);  // i
  EXPECT_EQ(c.character, 'i');
  EXPECT_EQ(c.sizeA, 15);
  EXPECT_EQ(c.sizeB, 5);
  EXPECT_TRUE(IsLowerClass(c));
  EXPECT_TRUE(c.IsAlnum());
  EXPECT_TRUE(c.IsUnambiguous());
  EXPECT_TRUE(Row(15).IsDigit());
  EXPECT_TRUE(IsUpperClass(Row(34)) && IsUpperClass2(Row(34)));
  EXPECT_TRUE(IsPunctClass(Row(13)));
  EXPECT_FALSE(Row(13).IsNotPunct());
  EXPECT_FALSE(Row(13).IsUnambiguous());
  for (int32_t ambiguous : {70, 74, 98, 100, 213, 215, 221, 228}) EXPECT_FALSE(Row(ambiguous).IsUnambiguous()) << ambiguous;
  for (int32_t plain : {69, 75, 97, 101, 212, 216, 220, 229}) EXPECT_TRUE(Row(plain).IsUnambiguous()) << plain;
}

TEST_F(CharClassTest, SameCharClassesAndClassIsChar) {
  EXPECT_TRUE(SameCharClasses(70, 74));
  EXPECT_TRUE(SameCharClasses(-1, -1));
  EXPECT_FALSE(SameCharClasses(-1, 5));
  EXPECT_FALSE(SameCharClasses(70, 75));
  EXPECT_TRUE(SameCharClasses(330, 330));
  EXPECT_FALSE(SameCharClasses(330, 331));
  EXPECT_TRUE(ClassIsChar('m', 231));
  EXPECT_FALSE(ClassIsChar('n', 231));
  EXPECT_FALSE(ClassIsChar('m', -1));
}

TEST_F(CharClassTest, BuiltinTableIsResourceZeroOnce) {
  CreatePools();
  ASSERT_EQ(EnsureBuiltinTableResource(), kStatusOk);
  kwBBResource* table = TheBlackboard().GetResource(0);
  ASSERT_NE(dynamic_cast<kwEmptyClassTable*>(table), nullptr);
  EXPECT_EQ(PoolOfBlock(table), PoolGlobals().utilPool);
  EXPECT_EQ(EnsureBuiltinTableResource(), kStatusOk);
  EXPECT_EQ(TheBlackboard().GetResource(0), table);
  // The job's resources outlive the page: a cleared blackboard keeps it.
  TheBlackboard().Clear();
  EXPECT_EQ(TheBlackboard().GetResource(0), table);
  TheBlackboard().DeleteResources();
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  EXPECT_EQ(EnsureBuiltinTableResource(), kStatusNoMemory);
  EXPECT_EQ(TheBlackboard().GetResource(0), nullptr);
}

}  // namespace
