// RR's model: which classes a glyph may be answered with (marks by the
// position in the line, accented classes by language, the size of the
// class's training glyphs), and the stored form keeping each class's marks
// and size.
#include "platform/ocrengine/rrmodel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

RRModelClass Class(int16_t recognizerClass, uint8_t mark, uint8_t smallestRows = 0, uint8_t smallestColumns = 0,
                   uint16_t languages = kRRAllLanguages) {
  RRModelClass c;
  c.recognizerClass = recognizerClass;
  c.mark = mark;
  c.smallestRows = smallestRows;
  c.smallestColumns = smallestColumns;
  c.languages = languages;
  c.unitCount = 1;
  return c;
}

TEST(RRModelTest, ClassesAllowedByPositionLanguageAndSize) {
  struct Case {
    RRModelClass c;
    int16_t position;
    int16_t language;
    int32_t rows;
    int32_t columns;
    bool allowed;
  };
  const RRModelClass stop = Class(86, kRRLowMark);
  const RRModelClass quote = Class(89, kRRHighMark);
  const RRModelClass bullet = Class(230, kRRRaisedMark);
  const RRModelClass capital = Class(38, kRRNoMark, 13, 9);
  const RRModelClass hyphen = Class(9, kRRNoMark, 2, 6);
  const RRModelClass accented = Class(285, kRRNoMark, 0, 0, RRLanguageBit(4));
  const Case cases[] = {
      {stop, 2, 1, 5, 5, true},       {stop, 0, 1, 5, 5, false},      {stop, 3, 1, 5, 5, false},
      {quote, 3, 1, 5, 5, true},      {quote, 2, 1, 5, 5, false},     {quote, 0, 1, 5, 5, false},
      // A bullet anywhere but low in the line, where the same dot is a full stop.
      {bullet, 0, 1, 5, 5, true},     {bullet, 3, 1, 5, 5, true},     {bullet, 2, 1, 5, 5, false},
      // Two thirds of the rows and of the columns of the class's smallest
      // clean glyphs still read; fewer do not.
      {capital, 0, 1, 9, 6, true},    {capital, 2, 1, 9, 6, true},    {capital, 0, 1, 8, 6, false},
      {capital, 2, 1, 5, 5, false},   {capital, 0, 1, 9, 5, false},   {hyphen, 0, 1, 2, 4, true},
      {hyphen, 0, 1, 2, 3, false},    {accented, 0, 4, 20, 9, true},  {accented, 0, 1, 20, 9, false},
      // A class of unknown size is never refused by it.
      {Class(86, kRRLowMark), 2, 1, 1, 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RRClassAllowed(c.c, c.position, c.language, c.rows, c.columns), c.allowed)
        << c.c.recognizerClass << " at " << c.position << ", " << c.rows << " x " << c.columns;
}

// Two classes of one unit each, the unit's features all v.
RRModel TwoClasses(const RRModelClass& a, const RRModelClass& b, float va, float vb) {
  RRModel m;
  m.temperature = 0.5f;
  RRModelClass ca = a, cb = b;
  ca.firstUnit = 0;
  cb.firstUnit = 1;
  m.classes = {ca, cb};
  m.units.assign(2 * kRRFeatureCount, 0.0f);
  for (int32_t i = 0; i < kRRFeatureCount; ++i) {
    m.units[static_cast<size_t>(i)] = va;
    m.units[static_cast<size_t>(kRRFeatureCount + i)] = vb;
  }
  return m;
}

TEST(RRModelTest, AClassRefusedLeavesTheAnswerToTheOthers) {
  // A dot between a full stop and a bullet, equally near to both.
  const RRModel m = TwoClasses(Class(86, kRRLowMark), Class(230, kRRRaisedMark), 0.0f, 0.0f);
  float features[kRRFeatureCount] = {};
  float d[2];
  RRAnswer answer{};
  // Low in the line only the full stop is left, with all the confidence.
  RRClassDistances(RRMakeScorer(m), features, 2, 1, 5, 5, d);
  EXPECT_GE(d[0], 0);
  EXPECT_LT(d[1], 0);
  RRAnswerFromDistances(m, d, &answer);
  ASSERT_EQ(answer.count, 1);
  EXPECT_EQ(answer.classes[0], 86);
  EXPECT_EQ(answer.confidences[0], 99);
  // Higher up only the bullet.
  RRClassDistances(RRMakeScorer(m), features, 0, 1, 5, 5, d);
  RRAnswerFromDistances(m, d, &answer);
  ASSERT_EQ(answer.count, 1);
  EXPECT_EQ(answer.classes[0], 230);
  // No class left: no answer.
  const RRModel tall = TwoClasses(Class(38, kRRNoMark, 20, 9), Class(20, kRRNoMark, 20, 9), 0.0f, 0.0f);
  RRClassDistances(RRMakeScorer(tall), features, 2, 1, 5, 5, d);
  RRAnswerFromDistances(tall, d, &answer);
  EXPECT_EQ(answer.count, 0);
}

TEST(RRModelTest, MarksAndSizesSurviveTheFile) {
  const RRModel m = TwoClasses(Class(230, kRRRaisedMark, 4, 3), Class(38, kRRNoMark, 13, 9, 0x0110), 0.25f, -0.5f);
  char folder[] = "/tmp/rrmodelXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/rr_scr.db";
  std::string why;
  ASSERT_TRUE(RRWriteModel(path, m, &why)) << why;
  RRModel back;
  ASSERT_TRUE(RRReadModel(path, &back, &why)) << why;
  ASSERT_EQ(back.classes.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(back.classes[k].recognizerClass, m.classes[k].recognizerClass);
    EXPECT_EQ(back.classes[k].mark, m.classes[k].mark);
    EXPECT_EQ(back.classes[k].smallestRows, m.classes[k].smallestRows);
    EXPECT_EQ(back.classes[k].smallestColumns, m.classes[k].smallestColumns);
    EXPECT_EQ(back.classes[k].languages, m.classes[k].languages);
  }
  EXPECT_EQ(back.units, m.units);
  // A mark this layout does not know makes the file no model.
  {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 24 + 4, SEEK_SET);  // the first class record's mark
    std::fputc(kRRRaisedMark + 1, f);
    std::fclose(f);
  }
  EXPECT_FALSE(RRReadModel(path, &back, &why));
  // The layout before the sizes: 8-byte class records, read with no sizes.
  {
    std::string old = "QRRSCR01";
    auto put = [&old](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) old.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    uint32_t temperature = 0;
    const float t = 0.5f;
    std::memcpy(&temperature, &t, sizeof t);
    put(kRRFeatureCount, 4), put(1, 4), put(1, 4), put(temperature, 4);
    put(86, 2), put(kRRAllLanguages, 2), put(kRRLowMark, 1), put(0, 1), put(1, 2);
    for (int32_t i = 0; i < kRRFeatureCount; ++i) put(4096, 2);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(old.data(), 1, old.size(), f);
    std::fclose(f);
  }
  ASSERT_TRUE(RRReadModel(path, &back, &why)) << why;
  ASSERT_EQ(back.classes.size(), 1u);
  EXPECT_EQ(back.classes[0].recognizerClass, 86);
  EXPECT_EQ(back.classes[0].mark, kRRLowMark);
  EXPECT_EQ(back.classes[0].smallestRows, 0);
  EXPECT_EQ(back.classes[0].smallestColumns, 0);
  EXPECT_FLOAT_EQ(back.units[0], 1.0f);
  std::remove(path.c_str());
  rmdir(folder);
}

}  // namespace
