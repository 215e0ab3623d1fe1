// Tests of the encoding resources: the encodings defined at start-up, sharing equal arrays, code ranges, name indices and what a Font dictionary says of each.
#include "pdfout/content/encodings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interp/access.h"
#include "interp/dictstack.h"
#include "interp/stacks.h"
#include "pdfout/device/joblife.h"
#include "pdfout/resources/objhash.h"
#include "pdfout/testing/outputtest.h"

namespace {

// Checks the encoding records through their C++ functions, after the real start-up procedure has
// run in the interpreter. Arrays are written as PostScript, stored under one name and fetched back
// as objects, then searched for or made into records. The tests cover the start-up definitions,
// sharing, ranges and indices, and the refusal of the operator during a job.
class EncodingTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    // The answer is the error's name, as "undefined" in the last test shows, so empty text means
    // the procedure ran without error.
    ASSERT_EQ(RunOutputText("3009292024 internaldict /vaprillerdict get /vaprruntimeinit get exec"), "");
  }
  // The array a PostScript expression leaves.
  PSObject Array(const std::string& text) {
    // Each call replaces the definition, so use one result before asking for the next. A record
    // made from it has its own copy.
    EXPECT_EQ(RunOutputText("/testarray " + text + " def"), "");
    PSObject key, value = MakeNull();
    NameFromText("testarray", 9, &key);
    EXPECT_TRUE(LookupName(key, &value));
    return value;
  }
};

TEST_F(EncodingTest, TheStartUpDefinesTheStandardEncodingFirstAndTheNamedOnesAgainstIt) {
  EncodingResource* standard = StandardEncodingResource();
  ASSERT_NE(standard, nullptr);
  EXPECT_TRUE(standard->encodingFlags & kEncodingStandard);
  EXPECT_FALSE(standard->encodingFlags & kEncodingByName) << "PDF has no name for it";
  EncodingResource* win = WinAnsiEncodingResource();
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->base, standard);
  // Starts at a value EncodingForFont must overwrite: it sets -1 for an encoding written by name.
  int32_t index = 0;
  const char* name = nullptr;
  EncodingForFont(win, &index, &name);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "WinAnsiEncoding");
  EncodingForFont(MacRomanEncodingResource(), &index, &name);
  EXPECT_STREQ(name, "MacRomanEncoding");
  ASSERT_NE(StandardGlyphSetEncodingResource(), nullptr);
  EXPECT_EQ(StandardGlyphSetEncodingResource()->base, win) << "the glyph set is written against WinAnsi";
  EXPECT_LT(standard->head.index, 0) << "made outside a job: kept for every job";
  // The glyph names where PDF places them.
  auto text = [](const PSObject& o) { return std::string(reinterpret_cast<const char*>(ObjectText(o)), ObjectLength(o)); };
  EXPECT_EQ(text(EncodingItem(win, 39)), "quotesingle");
  EXPECT_EQ(text(EncodingItem(win, 128)), "Euro");
  EXPECT_EQ(text(EncodingItem(win, 255)), "ydieresis");
  EXPECT_EQ(text(EncodingItem(MacRomanEncodingResource(), 222)), "fi");
  EXPECT_EQ(text(EncodingItem(MacRomanEncodingResource(), 128)), "Adieresis");
  // Code 39 tells the two encodings apart: quotesingle in WinAnsi, quoteright here.
  EXPECT_EQ(text(EncodingItem(standard, 39)), "quoteright");
}

TEST_F(EncodingTest, EqualArraysShareOneRecordAndOthersDoNot) {
  EncodingResource* standard = StandardEncodingResource();
  // A new array of the same items defeats the identity shortcut and forces the comparison item by
  // item.
  PSObject copy = Array("StandardEncoding dup length array copy");
  EXPECT_EQ(FindContentResource(copy, nullptr, true), standard) << "item by item, not by identity";
  EXPECT_EQ(FindContentResource(copy, nullptr, false), nullptr) << "the symbolic flag must agree";
  PSObject changed = Array("StandardEncoding dup length array copy dup 65 /H put");
  // The miss comes first, so the later hit can be due to nothing but the record made in between.
  EXPECT_EQ(FindContentResource(changed, standard, true), nullptr);
  EncodingResource* made = MakeContentResource(changed, standard, true);
  ASSERT_NE(made, nullptr);
  // Built separately from the first, so the match rests on the items in the record's copy.
  PSObject again = Array("StandardEncoding dup length array copy dup 65 /H put");
  EXPECT_EQ(FindContentResource(again, standard, true), made);
  EXPECT_EQ(FindContentResource(again, nullptr, true), nullptr) << "another base";
  // It is non-symbolic, has a base and is neither the standard encoding nor written by name.
  EXPECT_TRUE(EncodingNeedsObject(made));
}

TEST_F(EncodingTest, RangesIndicesAndSpecialCodes) {
  EncodingResource* empty = MakeContentResource(Array("[ 256 { /.notdef } repeat ]"), nullptr, false);
  ASSERT_NE(empty, nullptr);
  int32_t first = -1, last = -1;
  EncodingCodeRange(empty, &first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  int32_t index = 0;
  // A non-null start proves that the call clears the name, just as index 0 proves that it sets -1.
  const char* name = "x";
  EncodingForFont(empty, &index, &name);
  EXPECT_EQ(index, -1) << "a symbolic font's built-in encoding gets no Encoding entry";
  EXPECT_EQ(name, nullptr);
  EncodingCodeRange(StandardEncodingResource(), &first, &last);
  // 32 is space and 251 is germandbls, the first and last glyphs of the standard encoding.
  EXPECT_EQ(first, 32);
  EXPECT_EQ(last, 251);
  // Each dup keeps the array on the stack after put, so it is left there for def. A stands at two
  // codes to test which one the index keeps.
  EncodingResource* twice = MakeContentResource(Array("[ 256 { /.notdef } repeat ] dup 65 /A put dup 200 /A put dup 9 /B put"), nullptr, false);
  ASSERT_NE(twice, nullptr);
  EXPECT_TRUE(twice->encodingFlags & kEncodingSpecialCodes) << "B at 9";
  EXPECT_TRUE(EncodingNeedsObject(twice));
  ObjHashTable* t = IndexArrayItems(twice);
  ASSERT_NE(t, nullptr);
  PSObject a;
  NameFromText("A", 1, &a);
  void* v = nullptr;
  ASSERT_TRUE(ObjHashLookup(t, a, &v));
  // The lookup gives a pointer to the single byte stored with the name.
  EXPECT_EQ(*static_cast<uint8_t*>(v), 200) << "the highest code of a name";
  EXPECT_EQ(IndexArrayItems(twice), t) << "made once";
  // A short array: the special codes beyond it are not looked at.
  EncodingResource* shortOne = MakeContentResource(Array("[ /.notdef /A ]"), nullptr, false);
  ASSERT_NE(shortOne, nullptr);
  // Code 0 holds .notdef, the next special code, 9, is past the two items, and A at 1 is not at a
  // special code.
  EXPECT_FALSE(shortOne->encodingFlags & kEncodingSpecialCodes);
}

TEST_F(EncodingTest, TheDefinitionOperatorIsRefusedWhileTheOutputIsActive) {
  StartPDFJob(temp.At("job.pdf").c_str());
  // The operands are of the right types, so the refusal comes from the active output and not from
  // them.
  EXPECT_EQ(RunOutputText("/WinAnsiEncoding StandardEncoding true true 3009292024 internaldict /definepdfencoding get exec"),
            "undefined");
  // Ends the job begun above, so that it does not stay open after the test.
  EndPDFJobOnError();
}

}  // namespace
