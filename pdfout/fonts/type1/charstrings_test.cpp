// Tests of the charstring processor: metrics, Subrs, blends, flex and hint replacement in snapshots, and bad charstrings.
#include "pdfout/fonts/type1/charstrings.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interp/base/errors.h"
#include "interp/stacks.h"
#include "interp/stream/stream.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/testing/outputtest.h"
#include "pdfout/testing/type1text.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"

namespace {
namespace QUOR_UNITY_ID {

// The index in subrs is the Subr number. FetchSubr hands out pointers into these vectors, so a
// Font must outlive the call that uses it and must not be changed while that call runs.
struct Font {
  std::vector<Bytes> subrs;
};

// The user pointer given to ProcessCharString or InitCIDCharStringContext must be a Font, since
// the cast is unchecked. A number outside the table answers 0 and leaves data and length
// untouched.
int32_t FetchSubr(int32_t number, const uint8_t** data, int32_t* length, void* user) {
  auto* f = static_cast<Font*>(user);
  // The negative test comes before the cast to size_t, which would turn -1 into a huge index.
  if (number < 0 || number >= static_cast<int32_t>(f->subrs.size())) return 0;
  *data = f->subrs[static_cast<size_t>(number)].data();
  *length = static_cast<int32_t>(f->subrs[static_cast<size_t>(number)].size());
  return 1;
}

// Position is the Subr number: 0 to 2 serve flex, 3 is the empty Subr that hint replacement names,
// and 4 is the form that sets kCSSubr4First. The recognition test compares against these exact
// bytes, so an edit here changes what counts as standard.
const char* const kStandardSubrs[] = {
    "3 0 callothersubr pop pop setcurrentpoint return", "0 1 callothersubr return", "0 2 callothersubr return",
    "return", "1 3 callothersubr pop callsubr return"};

// Fills Subrs 0 to 4, so the first Subr a test appends becomes number 5.
Font StandardFont() {
  Font f;
  for (const char* s : kStandardSubrs) f.subrs.push_back(Assemble(s));
  return f;
}

// Output written through the interpreter's stream may still sit in its buffer, so this must run
// before TestStdout is searched.
void FlushStdout() {
  StreamRecord* s = GetStdStream(StdStream::Output);
  s->procs->Flush(s);
}

// What one run gave, copied out so that nothing in it needs freeing. The snapshot is kept as text
// and stays empty when the run failed or no snapshot was asked for. The flags are those of the
// callbacks after the run, not those of the context.
struct Result {
  int32_t code;
  std::string snapshot;
  float box[4];
  float width;
  uint32_t flags;
  int32_t seacBase, seacAccent;
};

// Each test gets its own zeroed context, marked initialised but with no weights, no transient
// array and no standard Subrs; a test that needs these sets them or calls an Init function.
// Process assembles text and passes it to ProcessBytes, which makes the call and checks the
// outputs of a failed run.
class CharStrings : public OutputTest {
 protected:
  CharStringContext context{};
  void SetUp() override {
    OutputTest::SetUp();
    context.flags = kCSInitialised;
  }
  void TearDown() override {
    // The transient array is owned by the context, so it is released here, before the base fixture
    // is taken down.
    ReleaseCharStringContext(&context);
    OutputTest::TearDown();
  }
  Result Process(const std::string& text, Font* font = nullptr, bool snapshot = true) {
    Bytes cs = Assemble(text);
    return ProcessBytes(cs, font, snapshot);
  }
  // Without a font an empty one is used, so that any callsubr that has to be fetched fails.
  // Without a snapshot both output pointers are null, which the processor must accept.
  Result ProcessBytes(const Bytes& cs, Font* font, bool snapshot) {
    // The seac codes start at -1 so that a 0 in the result shows the processor wrote it. The URW
    // font test relies on this when it tells composites from plain glyphs.
    CharStringCallbacks cb{FetchSubr, kCSSubrsOnDemand | (snapshot ? kCSSnapshot : 0u), -1, -1, {0, 0}};
    // The pointer 1 and the length -1 are deliberate junk: a failing run has to replace them with
    // null and 0, or the expectations below catch it.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    int32_t n = -1;
    Result r{};
    Font empty;
    r.code = ProcessCharString(cs.data(), static_cast<int32_t>(cs.size()), &context, &cb, snapshot ? &out : nullptr,
                               snapshot ? &n : nullptr, r.box, &r.width, font ? font : &empty);
    if (snapshot) {
      if (r.code == kCSOk) {
        // The text is taken before the buffer is freed. The buffer belongs to the caller and goes
        // back through PDFFree, not free or delete.
        r.snapshot = Disassemble(out, n);
        PDFFree(out);
      } else {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(n, 0);
      }
    }
    r.flags = cb.flags;
    r.seacBase = cb.seacBase;
    r.seacAccent = cb.seacAccent;
    return r;
  }
};

TEST_F(CharStrings, WidthsBoxesAndRoundedSnapshots) {
  struct Row {
    const char* name;
    const char* charstring;
    // Points are rounded, not deltas, so errors do not add up. In "thirds" x runs 3.33, 6.67, 10,
    // 13.33, which rounds to 3, 7, 10, 13 and gives the deltas 3, 4, 3, 3. For hstem3 the third
    // stem is moved to even out the centres: 0 10 50 12 100 10 has centres 5, 56 and 105, so the
    // third goes to 107 and starts at 102.
    const char* snapshot;
    float width;
    // In the order llx lly urx ury, with the sidebearing included: the square starts at 40 and
    // ends at 40 + 100 = 140. Control points count, moves count even when nothing is drawn, and a
    // glyph without points gives four zeros whatever its sidebearing.
    float box[4];
  } rows[] = {
      {"square", "40 500 hsbw 0 10 rmoveto 100 hlineto 100 vlineto -100 hlineto closepath endchar",
       "40 500 hsbw 0 10 rmoveto 100 hlineto 100 vlineto -100 hlineto closepath endchar", 500, {40, 10, 140, 110}},
      // Fractions from div are tracked exactly and emitted as rounded deltas without drift.
      {"thirds", "0 300 hsbw 10 3 div 10 3 div rmoveto 10 3 div 0 rlineto 10 3 div 0 rlineto 10 3 div 0 rlineto endchar",
       "0 300 hsbw 3 3 rmoveto 4 0 rlineto 3 0 rlineto 3 0 rlineto endchar", 300, {3.3333f, 3.3333f, 13.3333f, 3.3333f}},
      {"curve box has control points",
       "10 600 hsbw 0 0 rmoveto 0 100 50 100 50 0 rrcurveto -20 -20 -30 -30 vhcurveto endchar",
       "10 600 hsbw 0 0 rmoveto 0 100 50 100 50 0 rrcurveto -20 -20 -30 -30 vhcurveto endchar", 600,
       {10, 0, 110, 200}},
      {"sbw", "5 7 400 20 sbw 1 1 rmoveto endchar", "5 7 400 20 sbw 1 1 rmoveto endchar", 400, {6, 8, 6, 8}},
      {"stems relative to the sidebearing", "7 2 div 500 hsbw 10 20 hstem 10 3 div 10 vstem endchar",
       "4 500 hsbw 10 20 hstem 3 10 vstem endchar", 500, {0, 0, 0, 0}},
      {"arithmetic", "0 250 hsbw 3 4 add 2 mul 10 sub 1 exch rmoveto endchar", "0 250 hsbw 1 4 rmoveto endchar", 250,
       {1, 4, 1, 4}},
      {"dotsection and setcurrentpoint", "0 100 hsbw dotsection 30 40 setcurrentpoint 5 5 rlineto dotsection endchar",
       "0 100 hsbw dotsection 30 40 setcurrentpoint 5 5 rlineto dotsection endchar", 100, {35, 45, 35, 45}},
      {"large number kept until div", "0 100 hsbw 100000 1000 div 0 rmoveto endchar", "0 100 hsbw 100 0 rmoveto endchar",
       100, {100, 0, 100, 0}},
      {"hstem3 in order spaced evenly", "0 500 hsbw 0 10 50 12 100 10 hstem3 endchar",
       "0 500 hsbw 0 10 50 12 102 10 hstem3 endchar", 500, {0, 0, 0, 0}},
      {"hstem3 going down", "0 500 hsbw 100 10 50 12 0 10 hstem3 endchar",
       "0 500 hsbw 100 10 50 12 2 10 hstem3 endchar", 500, {0, 0, 0, 0}},
      {"hstem3 out of order dropped", "0 500 hsbw 0 10 100 10 50 10 hstem3 endchar", "0 500 hsbw endchar", 500,
       {0, 0, 0, 0}},
      {"nothing after endchar", "0 100 hsbw endchar 5 5 rmoveto", "0 100 hsbw endchar", 100, {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    Result r = Process(row.charstring);
    ASSERT_EQ(r.code, kCSOk) << row.name;
    EXPECT_EQ(r.snapshot, row.snapshot) << row.name;
    EXPECT_FLOAT_EQ(r.width, row.width) << row.name;
    // The tolerance is needed because the thirds are written with four decimals only.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.box[i], row.box[i], 1e-3) << row.name << " box " << i;
    // The snapshot is whole already: run again, it comes out unchanged.
    Result again = Process(r.snapshot);
    EXPECT_EQ(again.snapshot, r.snapshot) << row.name;
  }
}

TEST_F(CharStrings, SeacGivesItsCodes) {
  // seac ends the glyph itself, so no endchar follows in the source or in the snapshot. The
  // vertical offset 7 2 div is 3.5 and comes out as 4.
  Result r = Process("0 500 hsbw 20 100 7 2 div 65 194 seac");
  ASSERT_EQ(r.code, kCSOk);
  EXPECT_EQ(r.seacBase, 65);
  EXPECT_EQ(r.seacAccent, 194);
  EXPECT_EQ(r.snapshot, "0 500 hsbw 20 100 4 65 194 seac");
}

TEST_F(CharStrings, NestedSubrsExpandInPlaceTenDeep) {
  // Subr i calls Subr i + 1; the last one moves.
  Font f;
  // Subrs 0 to 10 only pass the call on, and Subr 11 holds the single move.
  for (int i = 0; i < 12; ++i) f.subrs.push_back(Assemble(i < 11 ? std::to_string(i + 1) + " callsubr return" : "3 4 rmoveto return"));
  Font shallow = f;
  shallow.subrs[10] = Assemble("3 4 rmoveto return");  // ten nested calls: 0 .. 9, then 10 moves
  // Entered at Subr 1, the chain has Subrs 1 to 10 open at its deepest point, ten levels, and this
  // must still pass.
  Result ok = Process("0 100 hsbw 1 callsubr endchar", &shallow);
  ASSERT_EQ(ok.code, kCSOk);
  // The body of the last Subr stands where the call was; neither the callsubr nor any return
  // remains.
  EXPECT_EQ(ok.snapshot, "0 100 hsbw 3 4 rmoveto endchar");
  Result deep = Process("0 100 hsbw 0 callsubr endchar", &f);  // eleven nested calls
  EXPECT_EQ(deep.code, kCSBadCharString);
  // The table holds 12 Subrs, so FetchSubr answers 0 for 40. That failure has a code of its own,
  // distinct from the one for nesting too deep.
  EXPECT_EQ(Process("0 100 hsbw 40 callsubr endchar", &f).code, kCSSubrFailed);
  // The Subrs the glyph needs are known in advance: the flag stays.
  EXPECT_TRUE(ok.flags & kCSSubrsOnDemand);
}

TEST_F(CharStrings, SubrsCallingEachOtherManyTimesEndPromptly) {
  // Each Subr calls the next twenty times, ten deep: twenty to the tenth calls if nothing stopped them.
  Font f;
  for (int i = 0; i < 10; ++i) {
    std::string text;
    for (int k = 0; k < 20; ++k) text += std::to_string(i + 1) + " callsubr ";
    f.subrs.push_back(Assemble(text + "return"));
  }
  f.subrs.push_back(Assemble("return"));
  EXPECT_EQ(Process("0 100 hsbw 0 callsubr endchar", &f).code, kCSBadCharString);
  // Three levels of it are an ordinary glyph.
  f.subrs[3] = Assemble("1 1 rmoveto return");
  Result r = Process("0 100 hsbw 1 callsubr endchar", &f);
  ASSERT_EQ(r.code, kCSOk);
  // Subr 1 calls Subr 2 twenty times, and each of those calls Subr 3 twenty times: 400 moves of 1
  // 1, so the right edge is at 400.
  EXPECT_FLOAT_EQ(r.box[2], 400);
}

TEST_F(CharStrings, BlendWithWeights) {
  // The trailing F leaves the dictionary on the operand stack, where PopOperand picks it up.
  // Private is there, though empty, because the context reads its transient array settings from
  // it.
  ASSERT_EQ(RunText("/F << /Private << >> /WeightVector [0.25 0.75] >> def F"), 0);
  PSObject font = PopOperand();
  InitCharStringContext(font, &context);
  EXPECT_EQ(context.weightCount, 2);
  // Weights are 16.16 fixed point: 0.75 x 65536 = 49152 = 0xc000.
  EXPECT_EQ(context.weights[1], 0xc000);
  // One value: base 100, delta 40 gives 100 + 0.75 x 40; two values with their deltas.
  Result one = Process("0 500 hsbw 100 40 2 14 callothersubr pop 0 rmoveto endchar");
  ASSERT_EQ(one.code, kCSOk);
  EXPECT_EQ(one.snapshot, "0 500 hsbw 130 0 rmoveto endchar");
  // The base values come first and the deltas after them: 10 + 0.75 x 8 = 16 and 20 + 0.75 x -4 =
  // 17. With two weights each result takes two operands, hence the count 4 for two results.
  Result two = Process("0 500 hsbw 10 20 8 -4 4 15 callothersubr pop pop rmoveto endchar");
  ASSERT_EQ(two.code, kCSOk);
  EXPECT_EQ(two.snapshot, "0 500 hsbw 16 17 rmoveto endchar");
  // A count of 3 fits neither the two weights, which need 2 operands for one result, nor the two
  // values on the stack.
  EXPECT_EQ(Process("0 500 hsbw 100 40 3 14 callothersubr pop 0 rmoveto endchar").code, kCSBadCharString);
}

TEST_F(CharStrings, WeightVectorOverSixteenIsInvalidFont) {
  ASSERT_EQ(RunText("/F << /WeightVector [17 {0.0625} repeat] >> def F"), 0);
  PSObject font = PopOperand();
  // This failure is raised as a PostScript error and not returned as a code, so the call is
  // wrapped to catch the error's name.
  EXPECT_EQ(RaisedErrorName([&] { InitCharStringContext(font, &context); }), "invalidfont");
  // Sixteen weights is the largest count accepted, and 16 x 0.0625 makes exactly 1.
  ASSERT_EQ(RunText("/F << /WeightVector [16 {0.0625} repeat] /Private << /lenBuildCharArray 20 >> >> def F"), 0);
  font = PopOperand();
  InitCharStringContext(font, &context);
  EXPECT_EQ(context.weightCount, 16);
  EXPECT_EQ(context.transientLength, 20);
  // Weights into the transient array, read back with get.
  Result r = Process("0 500 hsbw 0 1 19 callothersubr 15 1 25 callothersubr pop 0 rmoveto endchar");
  ASSERT_EQ(r.code, kCSOk) << r.snapshot;
  EXPECT_FALSE(r.flags & kCSSubrsOnDemand);
  // Sixteen weights from index 5 would need 21 places, and the array has 20.
  EXPECT_EQ(Process("0 500 hsbw 5 1 19 callothersubr endchar").code, kCSBadCharString);
}

TEST_F(CharStrings, FlexWithTheStandardSubrs) {
  Font f = StandardFont();
  // With these flags set the calls of Subrs 0 to 2 stay as calls in the snapshot; other Subrs are
  // expanded in place.
  context.flags |= kCSStandardSubrs | kCSSubr4First;
  // Reference point and six curve points, offsets with fractions.
  const char* glyph =
      "0 500 hsbw 100 0 rmoveto 1 callsubr 7 2 div 0 rmoveto 2 callsubr 10 20 rmoveto 2 callsubr "
      "11 2 div 3 rmoveto 2 callsubr 4 -2 rmoveto 2 callsubr 10 0 rmoveto 2 callsubr 10 -20 rmoveto 2 callsubr "
      "5 2 div 0 rmoveto 2 callsubr 50 141 0 0 callsubr endchar";
  Result r = Process(glyph, &f);
  ASSERT_EQ(r.code, kCSOk);
  // Rounding by position holds through flex too: x runs 103.5, 113.5, 119, 123, 133, 143, 145.5
  // and rounds to 104, 114, 119, 123, 133, 143, 146, so the first delta is 4 and the last 3. The
  // operands of the closing call, 50 141 0, are passed on as given.
  EXPECT_EQ(r.snapshot,
            "0 500 hsbw 100 0 rmoveto 1 callsubr 4 0 rmoveto 2 callsubr 10 20 rmoveto 2 callsubr "
            "5 3 rmoveto 2 callsubr 4 -2 rmoveto 2 callsubr 10 0 rmoveto 2 callsubr 10 -20 rmoveto 2 callsubr "
            "3 0 rmoveto 2 callsubr 50 141 0 0 callsubr endchar");
  EXPECT_FLOAT_EQ(r.box[0], 100);
  // The box uses the exact points, not the rounded ones of the snapshot: 145.5 and not 146. The
  // top, 23, is the third flex point, 20 + 3.
  EXPECT_FLOAT_EQ(r.box[2], 145.5f);
  EXPECT_FLOAT_EQ(r.box[3], 23);
}

TEST_F(CharStrings, HintReplacementInASnapshot) {
  Font f = StandardFont();
  f.subrs.push_back(Assemble("7 2 div 30 hstem return"));  // Subr 5: the replacement hints
  context.flags |= kCSStandardSubrs | kCSSubr4First;
  Result first = Process("0 500 hsbw 5 4 callsubr 0 10 rmoveto endchar", &f);
  ASSERT_EQ(first.code, kCSOk);
  // The call now names the empty Subr 3, and the hints of Subr 5 follow it in place, with 3.5
  // rounded to 4. The snapshot therefore no longer needs Subr 5.
  EXPECT_EQ(first.snapshot, "0 500 hsbw 3 4 callsubr 4 30 hstem 0 10 rmoveto endchar");
  // Without Subr 4: the hint OtherSubr names the empty Subr 3 and the stems follow.
  Result other = Process("0 500 hsbw 5 1 3 callothersubr pop callsubr 0 10 rmoveto endchar", &f);
  ASSERT_EQ(other.code, kCSOk);
  EXPECT_EQ(other.snapshot, "0 500 hsbw 3 1 3 callothersubr pop callsubr 4 30 hstem 0 10 rmoveto endchar");
  // Assigned rather than or-ed, so that the flag of the first form is gone; the two forms exclude
  // each other here.
  context.flags = kCSInitialised | kCSStandardSubrs | kCSSubr4Second;
  // The second form takes no operand. The font still holds the first form as Subr 4, so it is the
  // context flag that keeps this call as written.
  Result second = Process("0 500 hsbw 4 callsubr endchar", &f);
  EXPECT_EQ(second.snapshot, "0 500 hsbw 4 callsubr endchar");
  // Other OtherSubrs as the table has them.
  Result kept = Process("0 500 hsbw 0 6 callothersubr 1 2 3 3 12 callothersubr 0 7 1 4 callothersubr endchar", &f);
  ASSERT_EQ(kept.code, kCSOk);
  // OtherSubrs 6 and 12 keep their operands, while the call of 4 loses its 7 and is written with a
  // count of 0.
  EXPECT_EQ(kept.snapshot, "0 500 hsbw 0 6 callothersubr 1 2 3 3 12 callothersubr 0 4 callothersubr endchar");
}

TEST_F(CharStrings, StandardSubrsRecognisedInAFont) {
  // The standard Subrs encrypted with lenIV 4, and a fifth in the first form.
  std::vector<std::string> hex;
  for (const char* s : kStandardSubrs) {
    Bytes plain = Assemble(s);
    // Four lead bytes that decryption drops again; their values do not matter. The Private
    // dictionary built below names no lenIV, so the check has to assume 4.
    Bytes withIV = {1, 2, 3, 4};
    withIV.insert(withIV.end(), plain.begin(), plain.end());
    // The inverse of DecryptCharStringBytes. The key moves on from the cipher byte, not the plain
    // one, so the order of these two steps matters. For the first byte, 1 ^ (4330 >> 8) = 0x01 ^
    // 0x10 = 0x11, written as "11".
    uint16_t r = 4330;
    std::string h;
    for (uint8_t p : withIV) {
      auto c = static_cast<uint8_t>(p ^ (r >> 8));
      r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
      // Two hex digits and the closing null; a byte never needs more.
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", c);
      h += digits;
    }
    hex.push_back(h);
  }
  // Builds the font as PostScript source, with each Subr as a hex string in table order, runs it
  // and pops the dictionary that the last F leaves.
  auto fontWith = [&](const std::vector<std::string>& subrs) {
    std::string text = "/F << /Private << /Subrs [";
    for (const std::string& h : subrs) text += " <" + h + ">";
    text += "] >> >> def F";
    EXPECT_EQ(RunText(text.c_str()), 0);
    return PopOperand();
  };
  InitCharStringContext(fontWith(hex), &context);
  EXPECT_EQ(context.flags, kCSInitialised | kCSStandardSubrs | kCSSubr4First);
  ReleaseCharStringContext(&context);
  // One byte changed in Subr 2: not standard.
  std::vector<std::string> changed = hex;
  // Hex digit 12 is the high half of cipher byte 6, which is the third plain byte after the four
  // lead bytes. Choosing between 0 and 1 makes sure the digit really changes.
  changed[2][12] = changed[2][12] == '0' ? '1' : '0';
  InitCharStringContext(fontWith(changed), &context);
  EXPECT_EQ(context.flags & kCSStandardSubrs, 0u);
  // Only four Subrs: standard, no Subr 4 form.
  InitCharStringContext(fontWith({hex[0], hex[1], hex[2], hex[3]}), &context);
  EXPECT_EQ(context.flags, kCSInitialised | kCSStandardSubrs);
  // Through a callback, as CID fonts do.
  Font f = StandardFont();
  // The callback delivers plain bytes, so no decryption and no lead bytes are involved on this
  // path.
  InitCIDCharStringContext(&context, FetchSubr, &f);
  EXPECT_EQ(context.flags, kCSInitialised | kCSStandardSubrs | kCSSubr4First);
  f.subrs[4] = Assemble("return");
  InitCIDCharStringContext(&context, FetchSubr, &f);
  // A Subr 4 in neither known form takes the standard flag away as well, whereas a font that ends
  // at Subr 3 keeps it.
  EXPECT_EQ(context.flags & kCSStandardSubrs, 0u);
}

TEST_F(CharStrings, BadCharStringsFailWithoutOverrun) {
  struct Row {
    const char* name;
    // The cut rows are given as raw bytes because their last number or command is incomplete. 139,
    // 239, 13 is "0 100 hsbw", as a one-byte number is its byte less 139; then 247 wants one more
    // byte, 255 wants four, and 12 wants the rest of the command.
    Bytes charstring;
    int32_t code;
  } rows[] = {
      {"hstem with one operand", Assemble("0 100 hsbw 5 hstem endchar"), kCSBadCharString},
      {"command 2", Assemble("0 100 hsbw cmd2 endchar"), kCSBadCharString},
      {"escape 3", Assemble("0 100 hsbw esc3 endchar"), kCSBadCharString},
      {"division by zero", Assemble("0 100 hsbw 1 0 div 0 rmoveto endchar"), kCSBadCharString},
      {"othersubr 31", Assemble("0 100 hsbw 0 31 callothersubr endchar"), kCSBadCharString},
      {"othersubr count beyond the stack", Assemble("0 100 hsbw 1 5 20 callothersubr endchar"), kCSBadCharString},
      {"put without transient array", Assemble("0 100 hsbw 1 0 put endchar"), kCSBadCharString},
      {"blend without weights", Assemble("0 100 hsbw 1 1 14 callothersubr endchar"), kCSBadCharString},
      {"two-byte number cut at the end", Bytes{139, 239, 13, 247}, kCSBadCharString},
      {"four-byte number cut at the end", Bytes{139, 239, 13, 255, 0, 0}, kCSBadCharString},
      {"escape cut at the end", Bytes{139, 239, 13, 12}, kCSBadCharString},
  };
  for (const Row& row : rows) {
    // Copied to an exact-size heap block, so that a read past it would be seen by the sanitizers.
    auto* block = static_cast<uint8_t*>(std::malloc(row.charstring.size()));
    std::memcpy(block, row.charstring.data(), row.charstring.size());
    CharStringCallbacks cb{FetchSubr, kCSSnapshot, 0, 0, {0, 0}};
    Font empty;
    uint8_t* out = nullptr;
    int32_t n = 0;
    // Starts at 1 so that the 0 expected below has to be written. The rows have all passed hsbw
    // with width 100 before they fail, so the width must be cleared, not just left alone.
    float box[4], width = 1;
    EXPECT_EQ(ProcessCharString(block, static_cast<int32_t>(row.charstring.size()), &context, &cb, &out, &n, box,
                                &width, &empty),
              row.code)
        << row.name;
    EXPECT_EQ(out, nullptr) << row.name;
    EXPECT_EQ(width, 0) << row.name;
    std::free(block);
  }
  // A charstring is read to its length: a zero length reads nothing.
  Bytes glyph = Assemble("0 100 hsbw endchar");
  CharStringCallbacks cb{FetchSubr, 0, 0, 0, {0, 0}};
  float width = 1;
  // A charstring that ends without endchar is no error. The null outputs are allowed, and user may
  // be null because no Subr is fetched.
  EXPECT_EQ(ProcessCharString(glyph.data(), 0, &context, &cb, nullptr, nullptr, nullptr, &width, nullptr), kCSOk);
  EXPECT_EQ(width, 0);
}

TEST_F(CharStrings, StackMessages) {
  TestStdout().clear();
  std::string many;
  // Twenty-five operands are one more than the Type 1 operand stack of 24 holds.
  for (int i = 0; i < 25; ++i) many += "1 ";
  EXPECT_EQ(Process(many + "endchar").code, kCSBadCharString);
  FlushStdout();
  // C is the byte being read when the stack ran over: 0x8c is 140, the encoding of the number 1.
  EXPECT_NE(TestStdout().find("\nStack overflow: C = '\x8c'\n"), std::string::npos) << TestStdout();
  TestStdout().clear();
  EXPECT_EQ(Process("0 100 hsbw add endchar").code, kCSBadCharString);
  FlushStdout();
  // The newline is byte 10, the second byte of add (12 10), so for an escape the message shows its
  // second byte.
  EXPECT_NE(TestStdout().find("\nStack underflow: C = '\n'\n"), std::string::npos) << TestStdout();
}

TEST_F(CharStrings, OnDemandFlagClearedByComputedSubrs) {
  struct Row {
    const char* name;
    const char* charstring;
    // Whether kCSSubrsOnDemand survives the run. It must go when a value on the stack depends on
    // random or on a comparison, since a Subr number could then be computed from it.
    bool kept;
  } rows[] = {
      {"plain", "0 100 hsbw 1 2 rmoveto endchar", true},
      {"random", "0 100 hsbw 0 28 callothersubr pop 0 rmoveto endchar", false},
      {"ifelse othersubr", "0 100 hsbw 1 2 3 4 4 27 callothersubr pop 0 rmoveto endchar", false},
      {"ifelse", "0 100 hsbw 1 2 3 4 ifelse 0 rmoveto endchar", false},
  };
  for (const Row& row : rows) {
    Result r = Process(row.charstring);
    ASSERT_EQ(r.code, kCSOk) << row.name;
    EXPECT_EQ((r.flags & kCSSubrsOnDemand) != 0, row.kept) << row.name;
  }
  // random gives a value in (0, 1].
  context.seed = 0xffffffff;
  // Multiplying by 1000 carries the random value into the box, where it can be read as llx.
  Result r = Process("0 100 hsbw 0 28 callothersubr pop 1000 mul 0 rmoveto endchar");
  ASSERT_EQ(r.code, kCSOk);
  EXPECT_GT(r.box[0], 0);
  EXPECT_LE(r.box[0], 1000);
}

TEST_F(CharStrings, RandomBytesEndWithACodeNeverAnOverrun) {
  // Random charstrings and Subrs, each in an exact-size heap block, with every flag and weights and a transient array.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  context.flags = kCSInitialised | kCSStandardSubrs | kCSSubr4First;
  context.weightCount = 2;
  // 0x4000 + 0xc000 = 0x10000, so the two weights add up to 1.
  context.weights[0] = 0x4000;
  context.weights[1] = 0xc000;
  context.transientLength = 8;
  // It must come from the PDF allocator, as the context owns it and TearDown releases it with the
  // context.
  context.transient = static_cast<int32_t*>(PDFAllocZeroed(8, sizeof(int32_t)));
  Font f = StandardFont();
  for (int i = 0; i < 6; ++i) {
    // Lengths run from 0 to 39, so an empty Subr is possible too. These six become Subrs 5 to 10.
    Bytes b(next() % 40);
    // The high bits are used because the low bits of this kind of generator repeat after short
    // periods.
    for (uint8_t& c : b) c = static_cast<uint8_t>(next() >> 16);
    f.subrs.push_back(b);
  }
  for (int run = 0; run < 3000; ++run) {
    size_t n = next() % 64;
    // malloc(0) may return null, so an empty charstring gets one byte, while the length passed on
    // is still 0.
    auto* block = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    for (size_t i = 0; i < n; ++i) {
      // A third of the values give the bytes 139, 142 or 145 (the numbers 0, 3 and 6, since r is a
      // multiple of 3 there), a third give 0 to 34, which are mostly commands, and the rest can be
      // any byte.
      uint32_t r = next() >> 16;
      // Mostly small numbers and commands, so that runs get somewhere.
      block[i] = static_cast<uint8_t>(r % 3 == 0 ? 139 + (r % 9) : r % 3 == 1 ? (r >> 4) % 35 : r >> 2);
    }
    for (bool snapshot : {false, true}) {
      CharStringCallbacks cb{FetchSubr, snapshot ? kCSSnapshot : 0u, 0, 0, {0, 0}};
      uint8_t* out = nullptr;
      int32_t length = 0;
      float box[4], width;
      int32_t code = ProcessCharString(block, static_cast<int32_t>(n), &context, &cb, snapshot ? &out : nullptr,
                                       snapshot ? &length : nullptr, box, &width, &f);
      // kCSNoMemory is left out on purpose of the list, so running out of memory on such short
      // input counts as a failure.
      ASSERT_TRUE(code == kCSOk || code == kCSBadCharString || code == kCSSubrFailed) << code;
      if (code == kCSOk && snapshot) {
        ASSERT_GE(length, 0);
        PDFFree(out);
      }
    }
    std::free(block);
  }
}

// --- a real font: every glyph of a URW font measured as its AFM gives it -----------------------

TEST_F(CharStrings, URWFontWidthsAndBoxesMatchTheirAFMs) {
  const std::string folder = "/usr/share/fonts/type1/urw-base35/";
  std::vector<std::string> fonts;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // The extension is cut off because the same base name leads to both the .t1 and the .afm
      // file.
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".t1") == 0) fonts.push_back(name.substr(0, name.size() - 3));
    }
    closedir(d);
  }
  if (fonts.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  for (const std::string& base : fonts) {
    Type1FontData data;
    ASSERT_TRUE(LoadType1(folder + base + ".t1", &data)) << base;
    std::map<std::string, AfmGlyph> afm = LoadAfm(folder + base + ".afm");
    // Guards against an AFM that was read badly: with an empty map the loop below would pass
    // without testing anything.
    ASSERT_GT(afm.size(), 100u) << base;
    Font subrs{data.subrs};
    // The context is reused for each font, so what the last one left is released before the next
    // is set up.
    ReleaseCharStringContext(&context);
    InitCIDCharStringContext(&context, FetchSubr, &subrs);
    bool standard = context.flags & kCSStandardSubrs;
    int32_t measured = 0;
    // The AFM leads: each glyph it lists must exist in the font, while charstrings it does not
    // list are not looked at.
    for (const auto& [name, glyph] : afm) {
      auto it = data.charStrings.find(name);
      ASSERT_NE(it, data.charStrings.end()) << base << " " << name;
      Result r = ProcessBytes(it->second, &subrs, true);
      ASSERT_EQ(r.code, kCSOk) << base << " " << name;
      ASSERT_FLOAT_EQ(r.width, static_cast<float>(glyph.width)) << base << " " << name;
      // Composites are left out because their box would need both parts, and so are blank glyphs
      // such as a space, which have no outline to compare.
      if (r.seacBase == 0 && glyph.box[2] > glyph.box[0]) {
        // The box of the points holds the outline's box.
        EXPECT_LE(r.box[0], glyph.box[0] + 1) << base << " " << name;
        // Only one direction is checked, since control points can lie outside the curve. The one
        // unit of slack allows for AFM boxes being whole numbers.
        EXPECT_LE(r.box[1], glyph.box[1] + 1) << base << " " << name;
        EXPECT_GE(r.box[2], glyph.box[2] - 1) << base << " " << name;
        EXPECT_GE(r.box[3], glyph.box[3] - 1) << base << " " << name;
        ++measured;
      }
      // The snapshot measures the same: whole coordinates, no drift.
      if (standard) {
        // The Subrs are passed again because the snapshot still calls the standard ones for flex
        // and hint replacement.
        Result again = Process(r.snapshot, &subrs, true);
        ASSERT_EQ(again.code, kCSOk) << base << " " << name;
        ASSERT_EQ(again.snapshot, r.snapshot) << base << " " << name;
        ASSERT_FLOAT_EQ(again.width, r.width) << base << " " << name;
      }
    }
    // Makes sure the condition above did not skip nearly everything.
    EXPECT_GT(measured, 100) << base;
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
