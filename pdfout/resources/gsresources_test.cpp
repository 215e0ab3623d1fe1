// Tests of graphics-state resources: ExtGStates of the current state, halftones of every dictionary type, sharing and the default halftone.
#include "pdfout/resources/gsresources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "interp/stacks.h"
#include "interp/stream/stream.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdffile.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pagefixture.h"
#include "tests/pstext.h"
#include "tests/tempdir.h"

namespace {

// Fixture for graphics state tests. A test runs PostScript to set the current graphics state,
// calls Make to turn that state into a pooled record, then compares record pointers: the same
// pointer means the state was shared, a different one that a new record was made.
class GStateResources : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    InstallTestPage();
    g_pdfJob.outputActive = 1;
    // The alias pair lets two different halftone ids count as equal, so a pair left by an earlier
    // test could make unrelated screens match here.
    ResetHalftoneAlias();
  }
  void TearDown() override {
    // The default points at a record in the pools, so it is cleared before the pools are reset and
    // does not outlive its record.
    g_pdfJob.defaultExtGState = nullptr;
    ResetResourcePools();
    g_pdfJob.outputActive = 0;
    OutputTest::TearDown();
  }
  // ASSERT_EQ returns from Run alone. After a PostScript error the test is marked failed but its
  // next lines still execute, against whatever state the failed text left.
  void Run(const std::string& text) { ASSERT_EQ(RunOutputText(text), "") << text; }
  // Answers the record even when it is null, since EXPECT_NE does not stop the test; callers that
  // dereference it rely on creation having worked.
  ExtGStateResource* Make(int32_t colorAllowed = 1) {
    ExtGStateResource* gs = MakeExtGStateResourceFor(colorAllowed);
    EXPECT_NE(gs, nullptr);
    return gs;
  }
  // Reads the temporary file by name from disk, so the stream has to be closed first for its
  // buffered bytes to be there. A file that cannot be opened gives an empty string.
  std::string StreamBytes(int32_t t) {
    std::ifstream in(TempStreamName(t), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Makes a closed stream of the kind that threshold halftones use. The caller owns the file and
  // removes it with RemoveTempFile.
  int32_t Stream(const std::string& bytes) {
    int32_t t = CreateTempStream('B');
    StreamRecord* s = TempStreamStream(t);
    EXPECT_EQ(StreamWriteBlock(bytes.data(), 1, static_cast<int32_t>(bytes.size()), s),
              static_cast<int32_t>(bytes.size()));
    // TempStreamsEqual compares closed files, and StreamBytes and RecordPage are likewise given
    // streams that are no longer being written.
    CloseTempStream(t);
    return t;
  }
  // A null function and one that matches no predefined name both give "", so tests that need to
  // tell them apart check the pointer as well.
  std::string Name(const FunctionResource* f) { return f && f->predefinedName >= 0 ? PDFNameText(f->predefinedName) : ""; }
};

TEST_F(GStateResources, TheSameScreenTwiceSharesOneExtGStateAndHalftone) {
  Run("60 45 {dup mul exch dup mul add 1 exch sub} setscreen");
  ExtGStateResource* first = Make();
  ASSERT_NE(first->halftone, nullptr);
  EXPECT_EQ(first->halftone->type, 1);
  EXPECT_FLOAT_EQ(first->halftone->first.frequency, 60.0f);
  EXPECT_FLOAT_EQ(first->halftone->second.angle, 45.0f);
  EXPECT_EQ(Name(first->halftone->spotFunction), "SimpleDot");
  EXPECT_EQ(first->entries & (kExtGStateSA | kExtGStateOP | kExtGStateHT), kExtGStateSA | kExtGStateOP | kExtGStateHT);
  EXPECT_EQ(first->entries & (kExtGStateTR | kExtGStateBG | kExtGStateUCR), 0);
  // A later page sets the same screen again: a new interpreter halftone.
  Run("60 45 {dup mul exch dup mul add 1 exch sub} setscreen");
  // The halftone id is new but the values are equal, so the match must come from comparing
  // contents; the same record is answered.
  EXPECT_EQ(Make(), first);
  EXPECT_EQ(Make(), first);  // now through the alias pair
  // Another screen is another ExtGState; the first comes back when its screen does.
  Run("50 45 {dup mul exch dup mul add 1 exch sub} setscreen");
  ExtGStateResource* other = Make();
  EXPECT_NE(other, first);
  EXPECT_NE(other->halftone, first->halftone);
  Run("60 45 {dup mul exch dup mul add 1 exch sub} setscreen");
  EXPECT_EQ(Make(), first);
  // Stroke adjustment is part of the state.
  Run("currentstrokeadjust not setstrokeadjust");
  ExtGStateResource* adjusted = Make();
  EXPECT_NE(adjusted, first);
  // 0x1 is kExtGStateSA: the screen is again the first one, so stroke adjustment is the sole
  // difference reported.
  EXPECT_EQ(ExtGStateDifference(adjusted, first), 0x1);
  EXPECT_EQ(ExtGStateDifference(adjusted, nullptr), -1);
  EXPECT_EQ(ExtGStateDifference(adjusted, adjusted), 0);
  EXPECT_TRUE(ExtGStateIsCurrent(adjusted, 1));
  EXPECT_FALSE(ExtGStateIsCurrent(first, 1));
  EXPECT_FALSE(ExtGStateIsCurrent(adjusted, 0));
}

TEST_F(GStateResources, WithoutColourOnlyStrokeAdjustAndOverprint) {
  Run("60 45 {dup mul exch dup mul add 1 exch sub} setscreen {dup mul} settransfer");
  SetWriterParam("TransferFunctionInfo", "/Preserve");
  ExtGStateResource* gs = Make(0);
  EXPECT_EQ(gs->halftone, nullptr);
  EXPECT_EQ(gs->transfer[3], nullptr);
  // An exact comparison, 0x1 + 0x2 + 0x40 = 0x43, so a stray HT, TR, BG or UCR bit fails the test.
  EXPECT_EQ(gs->entries, kExtGStateSA | kExtGStateOP | kExtGStateMade);
  // With colour not allowed the halftone is no part of the state, so a different screen leaves the
  // record current.
  Run("70 0 {dup mul exch dup mul add 1 exch sub} setscreen");
  EXPECT_TRUE(ExtGStateIsCurrent(gs, 0));
  EXPECT_EQ(Make(0), gs);
}

TEST_F(GStateResources, TransfersAndBlackGenerationFollowTheWriterParameters) {
  Run("{} settransfer");
  // Applied (the default): no TR entry.
  EXPECT_EQ(Make()->entries & kExtGStateTR, 0);
  SetWriterParam("TransferFunctionInfo", "/Preserve");
  ExtGStateResource* identity = Make();
  EXPECT_TRUE(identity->entries & kExtGStateTR);
  for (FunctionResource* f : identity->transfer) EXPECT_EQ(Name(f), "Identity");
  Run("{dup mul} settransfer");
  ExtGStateResource* squared = Make();
  EXPECT_NE(squared, identity);
  // settransfer sets one procedure for the four components, and they share one function record.
  EXPECT_EQ(squared->transfer[0], squared->transfer[3]);
  EXPECT_EQ(Name(squared->transfer[0]), "");
  // Masked to the TR bit, so the check holds whatever other bits the difference has.
  EXPECT_EQ(ExtGStateDifference(squared, identity) & 0x10, 0x10);
  Run("{dup mul} {1 exch sub} {dup mul} {dup mul} setcolortransfer");
  ExtGStateResource* mixed = Make();
  EXPECT_NE(mixed->transfer[0], mixed->transfer[1]);
  // Functions are shared across ExtGStates: red's {dup mul} finds the record made for the previous
  // state.
  EXPECT_EQ(mixed->transfer[0], squared->transfer[0]);
  SetWriterParam("UCRandBGInfo", "/Preserve");
  Run("{0.5 mul} setblackgeneration {0.25 mul} setundercolorremoval");
  ExtGStateResource* ucr = Make();
  ASSERT_NE(ucr->blackGeneration, nullptr);
  ASSERT_NE(ucr->undercolorRemoval, nullptr);
  EXPECT_EQ(ucr->blackGeneration->bitsPerSample, 8);
  EXPECT_EQ(ucr->undercolorRemoval->bitsPerSample, 16);
  EXPECT_EQ(ucr->entries & (kExtGStateBG | kExtGStateUCR), kExtGStateBG | kExtGStateUCR);
}

TEST_F(GStateResources, HalftoneDictionariesOfEveryType) {
  // The operands come in the order red, green, blue, gray, so 30 is red's frequency and 60 is
  // gray's. {pop} drops y and leaves x, which is recognised as LineX.
  Run("30 0 {pop} 40 15 {pop} 50 30 {pop} 60 45 {dup mul exch dup mul add 1 exch sub} setcolorscreen");
  HalftoneResource* colour = Make()->halftone;
  ASSERT_NE(colour, nullptr);
  ASSERT_EQ(colour->type, 5);
  // Four screens become nine entries: the four given, their cyan, magenta, yellow and black
  // counterparts, and Default. The assertion also guards the indexing below.
  ASSERT_EQ(colour->first.entryCount, 9);
  const HalftoneEntry* e = colour->second.entries;
  const int32_t names[9] = {pdfname::Red,    pdfname::Green, pdfname::Blue,  pdfname::Gray,   pdfname::Cyan,
                            pdfname::Magenta, pdfname::Yellow, pdfname::Black, pdfname::Default};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(e[i].nameIndex, names[i]) << i;
  EXPECT_FLOAT_EQ(e[0].halftone->first.frequency, 30.0f);
  EXPECT_FLOAT_EQ(e[3].halftone->first.frequency, 60.0f);
  // The complements point at the same records as red, green, blue and gray, and Default at gray's;
  // nothing is copied.
  EXPECT_EQ(e[4].halftone, e[0].halftone);
  EXPECT_EQ(e[5].halftone, e[1].halftone);
  EXPECT_EQ(e[6].halftone, e[2].halftone);
  EXPECT_EQ(e[7].halftone, e[3].halftone);
  EXPECT_EQ(e[8].halftone, e[3].halftone);
  EXPECT_EQ(Name(e[3].halftone->spotFunction), "SimpleDot");
  EXPECT_EQ(Name(e[0].halftone->spotFunction), "LineX");

  Run("<< /HalftoneType 3 /Width 2 /Height 2 /Thresholds (abcd) /HalftoneName (cell) >> sethalftone");
  HalftoneResource* threshold = Make()->halftone;
  // PostScript type 3 is written as PDF type 6, with one threshold byte per cell: 2 x 2 gives the
  // four bytes of "abcd".
  ASSERT_EQ(threshold->type, 6);
  EXPECT_EQ(threshold->first.width, 2);
  EXPECT_EQ(threshold->second.height, 2);
  EXPECT_STREQ(threshold->name, "cell");
  EXPECT_EQ(StreamBytes(threshold->head.tempStream), "abcd");

  // A type 10 cell is two squares, so it takes 2 x 2 + 1 x 1 = 5 threshold bytes.
  Run("<< /HalftoneType 10 /Xsquare 2 /Ysquare 1 /Thresholds (vwxyz) >> sethalftone");
  HalftoneResource* angled = Make()->halftone;
  ASSERT_EQ(angled->type, 10);
  EXPECT_EQ(StreamBytes(angled->head.tempStream), "vwxyz");

  Run("<< /HalftoneType 5 /Default << /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction {pop} >>"
      " (Spot Ink) cvn << /HalftoneType 3 /Width 1 /Height 1 /Thresholds (a) >> >> sethalftone");
  HalftoneResource* separations = Make()->halftone;
  ASSERT_EQ(separations->type, 5);
  ASSERT_EQ(separations->first.entryCount, 2);
  bool sawDefault = false, sawSpot = false;
  // Entries are identified by name, so the test does not depend on the order in which the
  // dictionary is walked.
  for (int32_t i = 0; i < 2; ++i) {
    const HalftoneEntry& x = separations->second.entries[i];
    if (x.nameIndex == pdfname::Default) {
      sawDefault = true;
      EXPECT_EQ(x.halftone->type, 1);
    } else {
      sawSpot = true;
      EXPECT_EQ(x.nameIndex, -1);
      EXPECT_STREQ(x.nameText, "Spot Ink");
      EXPECT_EQ(x.halftone->type, 6);
    }
  }
  EXPECT_TRUE(sawDefault && sawSpot);
}

TEST_F(GStateResources, TheDefaultHalftoneIsNeverMerged) {
  Run("60 45 {dup mul exch dup mul add 1 exch sub} setscreen");
  ExtGStateResource* defaults = Make();
  g_pdfJob.defaultExtGState = &defaults->head;
  Run("60 45 {dup mul exch dup mul add 1 exch sub} setscreen");
  // The values equal those of the default's screen, yet a new halftone is made: while a record is
  // the job's default halftone it does not compare equal to another.
  ExtGStateResource* later = Make();
  EXPECT_NE(later, defaults);
  EXPECT_NE(later->halftone, defaults->halftone);
  EXPECT_FALSE(HalftonesEqual(later->halftone, defaults->halftone));
  // Without a default the two are equal.
  g_pdfJob.defaultExtGState = nullptr;
  EXPECT_TRUE(HalftonesEqual(later->halftone, defaults->halftone));
}

TEST_F(GStateResources, TempStreamsCompareByContent) {
  int32_t a = Stream("thresholds");
  int32_t b = Stream("thresholds");
  int32_t c = Stream("thresholdz");
  int32_t d = Stream("thresholds and more");
  EXPECT_EQ(TempStreamsEqual(a, a), 1);
  EXPECT_EQ(TempStreamsEqual(a, b), 1);
  EXPECT_EQ(TempStreamsEqual(a, c), 0);
  // The first ten bytes of d are the whole of a, so a comparison that stopped at the shorter
  // file's end would wrongly match.
  EXPECT_EQ(TempStreamsEqual(a, d), 0);
  EXPECT_EQ(TempStreamsEqual(a, -1), 0);
  std::string big(10000, 'x');
  int32_t e = Stream(big);
  // The files have equal length and differ in the last byte alone, so the comparison has to read
  // through to the end.
  big[9999] = 'y';
  int32_t f = Stream(big);
  EXPECT_EQ(TempStreamsEqual(e, f), 0);
  for (int32_t t : {a, b, c, d, e, f}) RemoveTempFile(t);
}

TEST_F(GStateResources, ScreensFromTheDeviceSlotAreNewRecordsEachTime) {
  PSObject spot;
  ASSERT_EQ(RunText("{dup mul exch dup mul add 1 exch sub}"), 0);
  // RunText leaves the procedure on the operand stack, unexecuted; it is popped to serve as the
  // spot function.
  spot = PopOperand();
  FunctionResource* f = MakeScreenHalftone(7, 60, 45, spot);
  EXPECT_EQ(Name(f), "SimpleDot");
  int32_t made = PoolOfKind(kHalftoneKind)->jobHighWater;
  EXPECT_EQ(MakeScreenHalftone(7, 60, 45, spot), f);
  // The spot function is shared between the two calls, but the second still adds one halftone
  // record.
  EXPECT_EQ(PoolOfKind(kHalftoneKind)->jobHighWater, made + 1);
  // The first record with the id is the one found.
  HalftoneResource* h = FindOrMakeHalftone(7, MakeNull());
  EXPECT_EQ(h->id, 7);
  EXPECT_EQ(h->head.index, made);
}

}  // namespace

namespace {

// A colour of 0 to 255 per component; -1 means that no pixel was read.
struct Pixel {
  int32_t r = -1, g = -1, b = -1;
};

// The resources made from graphics states, written into a page that uses them and read back by the checkers.
class WrittenGStateResources : public GStateResources {
 protected:
  std::string path;
  void SetUp() override {
    GStateResources::SetUp();
    SetWriterParam("CompressPages", "false");
    path = CreateFile();
  }
  // One 200 x 200 page of the content, then the file's end; qpdf's complaints.
  std::string Page(const std::string& content, std::initializer_list<PDFResource*> used) {
    // The content goes through a temporary stream, which RecordPage must consume before the file
    // is removed.
    int32_t t = Stream(content);
    ResetPageRecord(1);
    g_pdfCurrentPage.width = 200;
    g_pdfCurrentPage.height = 200;
    for (PDFResource* r : used) {
      // The content is plain text rather than marks, so the resources are flagged as used and
      // listed on the page by hand.
      r->flags |= kResourceUsed;
      AddResourceToNameList(r, &g_pdfCurrentPage.names);
    }
    RecordPage(t);
    RemoveTempFile(t);
    // qpdf and mutool need a complete file, so it is finished before either runs. A test can
    // therefore call Page once.
    FinishPDFFile();
    std::string out;
    // Without qpdf the check is skipped and counts as passed.
    if (HaveProgram("qpdf") && RunCapture("qpdf --check " + path, &out) != 0) return out;
    return "";
  }
  // The pixel at (x, y) of the page drawn by mutool at 72 dpi; -1s without it.
  Pixel At(int32_t x, int32_t y) {
    Pixel p;
    if (!HaveProgram("mutool")) return p;
    std::string out, png = temp.At("page.pnm");
    EXPECT_EQ(RunCapture("mutool draw -q -r 72 -A 0 -o " + png + " " + path + " 1", &out), 0) << out;
    std::string bytes = ReadHostFile(png);
    std::istringstream in(bytes);
    std::string magic;
    int32_t w, h, maxval;
    in >> magic >> w >> h >> maxval;
    // One whitespace byte separates the header from the binary samples; after it, tellg is the
    // offset of the first pixel.
    in.get();
    if (magic != "P6" || x >= w || y >= h) return p;
    // Rows run from the top, three bytes a pixel. For (50, 150) in a page 200 wide the offset is
    // (150 x 200 + 50) x 3 = 90150 past the header.
    size_t at = static_cast<size_t>(in.tellg()) + (static_cast<size_t>(y) * w + x) * 3;
    // The cast keeps samples above 127 from turning negative where char is signed.
    p.r = static_cast<uint8_t>(bytes[at]);
    p.g = static_cast<uint8_t>(bytes[at + 1]);
    p.b = static_cast<uint8_t>(bytes[at + 2]);
    return p;
  }
};

TEST_F(WrittenGStateResources, APreservedTransferAndTheDefaultHalftone) {
  SetWriterParam("TransferFunctionInfo", "/Preserve");
  Run("60 45 {dup mul exch dup mul add 1 exch sub} setscreen {} settransfer");
  ExtGStateResource* defaults = Make();
  g_pdfJob.defaultExtGState = &defaults->head;
  Run("{1 exch sub} settransfer");
  ExtGStateResource* inverted = Make();
  ASSERT_NE(inverted, defaults);
  // Only the transfer changed, so the halftone id is still the default's and its record is shared.
  EXPECT_EQ(inverted->halftone, defaults->halftone);
  // The resource names are "GS" followed by the record's index, matching what the page's name list
  // writes.
  std::string content = "/GS" + std::to_string(inverted->head.index) + " gs 0 0 1 rg 0 0 100 100 re f\r\n/GS" +
                        std::to_string(defaults->head.index) + " gs 0 0 1 rg 100 100 100 100 re f\r\n";
  EXPECT_EQ(Page(content, {&defaults->head, &inverted->head}), "");
  std::string bytes = ReadHostFile(path);
  EXPECT_NE(bytes.find("/HT /Default\r\n/TR /Identity\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("/HT /Default\r\n/TR "), std::string::npos);
  EXPECT_NE(bytes.find("/FunctionType 0\r\n/Domain [0 1]\r\n/Range [0 1]\r\n/BitsPerSample 8\r\n/Size [256]"),
            std::string::npos);
  // PDF counts y from the bottom and the image from the top, so (50, 150) is the centre of the
  // lower left square and (150, 50) that of the upper right one.
  Pixel inv = At(50, 150), plain = At(150, 50);
  if (inv.r >= 0) {
    // The inverting transfer makes the blue square yellow; the other stays blue.
    EXPECT_GT(inv.r, 192);
    EXPECT_LT(inv.b, 64);
    EXPECT_LT(plain.r, 64);
    EXPECT_GT(plain.b, 192);
  }
}

}  // namespace
