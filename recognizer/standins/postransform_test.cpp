/*
 * Checks the stored bytes of a transform, the mapping of rectangles, and reading back from both a
 * whole and a cut stream.
 */
#include "recognizer/standins/postransform.h"

#include <gtest/gtest.h>

#include "recognizer/testks/memstream.h"

namespace {

TEST(PosTransform, IsStoredInSeventeenBytesAndMapsRectanglesBack) {
  kwPosTransform t;
  MemoryStream s;
  ASSERT_EQ(t.WriteTo(s), kStatusOk);
  // The default transform is flag 1, four zero 16-bit values, sine 0 and cosine 1000 (E8 03 00
  // 00). The length 17 is passed because the text contains zero bytes.
  EXPECT_EQ(s.bytes, std::string("\x01\0\0\0\0\0\0\0\0\0\0\0\0\xE8\x03\0\0", 17));
  kwRect out;
  t.InverseTransformRect(kwRect(10, 20, 30, 40), &out);
  EXPECT_TRUE(out.SameEdges(kwRect(10, 20, 30, 40)));

  // A quarter turn about (0, 0) after a move of 5 right and 7 down.
  kwPosTransform turned;
  // The y shift comes before the x shift: 5 is what XOffset gives back below.
  turned.Set(7, 5, 0, 0, 1000, 0);
  EXPECT_FALSE(turned.IsIdentity());
  turned.InverseTransformRect(kwRect(7, 17, 5, 25), &out);
  EXPECT_TRUE(out.SameEdges(kwRect(-20, 0, 0, 10))) << out.top << " " << out.bottom << " " << out.left << " " << out.right;

  MemoryStream back;
  ASSERT_EQ(turned.WriteTo(back), kStatusOk);
  EXPECT_EQ(back.bytes.size(), 17u);
  kwPosTransform read;
  ASSERT_EQ(read.ReadFrom(back), kStatusOk);
  EXPECT_EQ(read.Sine(), 1000);
  EXPECT_EQ(read.XOffset(), 5);
  MemoryStream shortStream;
  // With 16 of the 17 bytes only the last read, the cosine, falls short, so this catches fields
  // being set too early.
  shortStream.bytes = back.bytes.substr(0, 16);
  kwPosTransform kept;
  EXPECT_NE(kept.ReadFrom(shortStream), kStatusOk);
  EXPECT_TRUE(kept.IsIdentity());
}

}  // namespace
