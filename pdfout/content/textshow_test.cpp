// Tests of text showing: the text operators a show writes, their spacing and positions, clipping, charpath text and the finished file as outside tools read it.
#include "pdfout/content/textshow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/fonts/technologies.h"
#include "interp/stacks.h"
#include "interp/graphics/device.h"
#include "interp/stream/stream.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fonts/basefonts.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pagefixture.h"
#include "tests/pstext.h"
#include "tests/pythoncommand.h"

namespace {

// A font of FontType 1 whose glyphs a procedure draws: each glyph is a box
// as wide as its advance (the Widths dictionary, in 1/1000 em) and 700 high;
// "I", "L" and "T" carry serifs (a step at the foot), "l" has none.
const char kTestFont[] =
    "/TestFontProgram 30 dict dup begin\n"
    "  /FontType 1 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [-50 -200 1000 900] def\n"
    "  /FontName /TestSerif def /PaintType 0 def /Encoding StandardEncoding def\n"
    "  /Widths << /H 722 /e 444 /l 278 /o 500 /space 250 /W 944 /A 722 /V 722 /E 611 /I 333 /L 611 /T 611 >> def\n"
    "  /CharStrings << StandardEncoding { dup /.notdef eq { pop } { 0 } ifelse } forall /.notdef 0 >> def\n"
    "  /Private << /StdVW [88] /StdHW [33] >> def\n"
    "  /FontInfo << >> def\n"
    "  /BuildGlyph { exch begin 8 dict begin\n"
    "    dup CharStrings exch known not { pop /.notdef } if /g exch def\n"
    "    /w Widths g known { Widths g get } { g /.notdef eq { 0 } { 500 } ifelse } ifelse def\n"
    "    /lo g /p eq { -200 } { 0 } ifelse def\n"
    "    /hi g /d eq g /H eq or { 700 } { g /x eq { 450 } { 600 } ifelse } ifelse def\n"
    "    w 0 0 lo w hi setcachedevice\n"
    "    g /I eq g /L eq or g /T eq or {\n"
    "      0 lo moveto w 0 rlineto 0 50 rlineto w 4 div neg 0 rlineto 0 hi lo sub 50 sub rlineto\n"
    "      w 3 mul 4 div neg 0 rlineto closepath fill\n"
    "    } { w 0 gt { 0 lo moveto w 0 rlineto 0 hi lo sub rlineto w neg 0 rlineto closepath fill } if } ifelse\n"
    "  end end } bind def\n"
    "  /BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } bind def\n"
    "end def\n"
    "/CopyFont { dup length dict exch { 1 index /FID ne { 2 index 3 1 roll put } { pop pop } ifelse } forall } def\n";

// Each test runs a PostScript job against a fresh PDF page device, then checks either the page's
// content operators through Content or the closed file through Finish. SetUp opens the job before
// it creates the device, and the device must be both the test page's pdfDevice and the global
// current one before a show. A test uses Content or Finish, not both, because Finish ends the job.
class TextShowTest : public OutputTest {
 protected:
  // Owned by the fixture: created in SetUp and destroyed in TearDown. The test page and the global
  // hold plain pointers to it, so both are cleared before it goes.
  PDFDevice* page = nullptr;
  DeviceRecord* device = nullptr;  // the test page, the current device
  BuildGlyphProc savedBuild = nullptr;
  void SetUp() override {
    OutputTest::SetUp();
    // The glyphs of FontType 1 are built here by their procedures.
    FontTechnology* type3 = FindFontTechnology(3);
    // Type 3 supplies the three procedures copied below, so without it nothing can be set up. A
    // failure here leaves page and device null, which TearDown allows for.
    ASSERT_NE(type3, nullptr);
    FontTechnology* t = FindFontTechnology(1);
    if (!t) t = NewFontTechnology(1, 0);
    t->checkFont = type3->checkFont;
    t->buildGlyph = type3->buildGlyph;
    t->unitScale = type3->unitScale;
    // Tests search the content stream for plain operators such as Tj, which compressed pages would
    // hide. The parameter is set before the job starts.
    SetWriterParam("CompressPages", "false");
    ASSERT_EQ(RunOutputText("3009292024 internaldict /vaprillerdict get /vaprruntimeinit get exec"), "");
    device = InstallTestPage();
    StartPDFJob(temp.At("job.pdf").c_str());
    page = CreatePDFPageDevice(device);
    ASSERT_NE(page, nullptr);
    device->pdfDevice = page;
    g_currentPDFDevice = page;
    // The font is defined only now, with the job open and the output device current. findfont is
    // replaced by a plain lookup in FontDirectory, so a misspelt font name raises an error. sf
    // takes a name and a size: "/TestSerif 12 sf" finds the font, scales it to 12 and makes it
    // current.
    ASSERT_EQ(RunOutputText(std::string(kTestFont) + "/TestSerif TestFontProgram .definefont pop /findfont { FontDirectory exch get } def /sf { exch findfont exch scalefont setfont } def"), "");
  }
  void TearDown() override {
    // The global and the page's link are cleared first, so that nothing still points at the device
    // while it is destroyed. The null checks cover a SetUp that stopped at one of its assertions.
    g_currentPDFDevice = nullptr;
    if (device) device->pdfDevice = nullptr;
    if (page) DestroyPDFDevice(page);
    EndPDFJobOnError();
    OutputTest::TearDown();
  }
  // The page's content once everything pending is written.
  std::string Content(const std::string& job) {
    // A PostScript error is reported but does not stop the function, so the caller's checks still
    // run on whatever content was written.
    std::string error = RunOutputText(job);
    EXPECT_EQ(error, "") << job;
    // The last text element stays pending while later shows may still join it. Without this flush
    // the end of the text would be absent from the stream.
    FlushDeviceContent(page);
    int32_t index = PDFDeviceContentStreamIndex(page);
    // A negative index means the page has no content stream. The marker text matches no operator,
    // so the caller's searches fail with a readable message.
    if (index < 0) return "<no stream>";
    StreamRecord* s = TempStreamStream(index);
    // The file is read back by its name on the host, so bytes still buffered in the stream must
    // reach it first.
    s->procs->Flush(s);
    return ReadHostFile(TempStreamName(index));
  }
  // Runs the job, shows the page and finishes the file: its path, or "".
  std::string Finish(const std::string& job) {
    EXPECT_EQ(RunOutputText(job), "");
    // The page is put out before the job ends, and any PostScript error raised on the way is
    // turned into its name, where an empty string means none.
    EXPECT_EQ(RaisedErrorName([&] { page->procs.PDFOutputPage(page, device, 0, 1); }), "");
    g_currentPDFDevice = nullptr;
    std::string error = RaisedErrorName([] { EndPDFJobNormally(); });
    EXPECT_EQ(error, "");
    std::string path = temp.At("job.pdf");
    std::ifstream in(path);
    // Only whether the file can be opened is tested here. Callers assert that the path is not
    // empty before they hand it to other tools.
    return in ? path : "";
  }
};

// At 12 points one unit of text space is 12 points on the page, and a thousandth is 0.012. The
// spacing numbers expected below are page distances divided by 12. The trailing blank separates
// this from the job text appended to it.
const char kSetup[] = "/TestSerif 12 sf ";

TEST_F(TextShowTest, AWordAtNaturalSpacingIsOneRunOfOneTextObject) {
  std::string c = Content(std::string(kSetup) + "72 700 moveto (Hello) show");
  EXPECT_EQ(CountOf(c, "BT\r\n"), 1) << c;
  EXPECT_EQ(CountOf(c, " Tf\r\n"), 1) << c;
  // The font is selected at size 1 because the scale of 12 is carried by the text matrix. This
  // lets one selection serve several sizes.
  EXPECT_EQ(CountOf(c, "/F1 1 Tf\r\n"), 1) << c;
  EXPECT_EQ(CountOf(c, " Tm\r\n"), 1) << c;
  // The page's default matrix turns y over: the text matrix reads 12 0 0 12 at the show point.
  EXPECT_NE(c.find("12 0 0 12 72 700 Tm\r\n"), std::string::npos) << c;
  EXPECT_NE(c.find("(Hello) Tj\r\n"), std::string::npos) << c;
  EXPECT_EQ(CountOf(c, "ET\r\n"), 1) << c;
  EXPECT_EQ(CountOf(c, "TJ"), 0) << c;
  EXPECT_LT(c.find("BT"), c.find("Tf"));
  EXPECT_LT(c.find("Tj"), c.find("ET"));
}

// One job with the strings its content must hold and those it must not hold anywhere. The absent
// strings show which of the competing notations was not used.
struct SpacingCase {
  const char* name;
  const char* job;
  std::vector<const char*> present;
  std::vector<const char*> absent;
};

// Distances are divided by the size of 12. Letter spacing of 0.24 gives 0.02 Tc, and 3.6 added to
// code 32, the space, gives 0.3 Tw. A kern of -0.96 is -80 thousandths, written as 80 because TJ
// numbers are subtracted. A move of -6 is -500 thousandths, beyond the 250 allowed backwards, so
// it becomes a line move instead.
TEST_F(TextShowTest, SpacingBecomesTcTwOrTJNumbers) {
  const SpacingCase cases[] = {
      {"letters 20/1000 apart", "72 700 moveto 0.24 0 (Hello) ashow", {"0.02 Tc\r\n", "(Hello) Tj\r\n"}, {"TJ"}},
      {"spaces 300/1000 wider", "72 700 moveto 3.6 0 32 (He lo ol) widthshow", {"0.3 Tw\r\n", "(He lo ol) Tj\r\n"}, {"TJ"}},
      {"a kern of -80 inside uniform text", "72 700 moveto (WA) show -0.96 0 rmoveto (VE) show",
       {"[(WA)80(VE)]TJ\r\n"}, {"Tc\r\n0.", "(WAVE)"}},
      {"a move back of more than 250 starts anew", "72 700 moveto (He) show -6 0 rmoveto (lo) show",
       {"(He) Tj\r\n", " TD\r\n", "(lo) Tj\r\n"}, {"TJ"}},
  };
  for (const SpacingCase& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case needs an empty page and stream, or the text of the case before would satisfy or
    // break its searches. The framework's own SetUp before the loop and TearDown after it keep the
    // calls paired.
    TearDown();
    SetUp();
    std::string c = Content(std::string(kSetup) + k.job);
    for (const char* p : k.present) EXPECT_NE(c.find(p), std::string::npos) << p << "\n" << c;
    for (const char* a : k.absent) EXPECT_EQ(c.find(a), std::string::npos) << a << "\n" << c;
  }
}

TEST_F(TextShowTest, LinesAtOneLeadingWriteTStar) {
  std::string c = Content(std::string(kSetup) +
                          "72 700 moveto (He) show 72 686 moveto (lo) show 72 672 moveto (Ho) show");
  EXPECT_EQ(CountOf(c, "BT\r\n"), 1) << c;
  // The baseline drops from 700 to 686, and -14 / 12 is -1.167 after rounding. TD also sets the
  // leading to that distance, which is what makes T* possible on the next line.
  EXPECT_NE(c.find("0 -1.167 TD\r\n"), std::string::npos) << "14 pt in 12 pt text space\n" << c;
  // The third line drops by the same 14 points, from 686 to 672, and starts at the same x, so the
  // leading already set is enough and no numbers are written.
  EXPECT_NE(c.find("T*\r\n(Ho) Tj"), std::string::npos) << c;
}

TEST_F(TextShowTest, TheHundredTwentyEighthCodeByteStartsANewElement) {
  // 130 codes pass the 128-byte buffer, so they split into 127 and 3. The narrow l keeps the line
  // on the page: 130 glyphs of 3.336 points take about 434 points from x = 10.
  std::string text(130, 'l');
  std::string c = Content(std::string(kSetup) + "10 700 moveto (" + text + ") show");
  EXPECT_NE(c.find("(" + std::string(127, 'l') + ") Tj"), std::string::npos) << c;
  EXPECT_NE(c.find("(lll) Tj"), std::string::npos) << c;
  EXPECT_EQ(CountOf(c, "BT\r\n"), 1) << "the next element keeps the text object open\n" << c;
}

TEST_F(TextShowTest, AGlyphOutsideTheClipIsDropped) {
  // The clip ends at x = 300. The H at 100 lies inside, the e at 500, 500 lies wholly outside, and
  // the o runs from 296 to 302, since its advance is 500 thousandths of 12, or 6 points.
  std::string c = Content(std::string(kSetup) +
                          "0 0 300 300 rectclip 100 100 moveto (H) show 500 500 moveto (e) show 296 100 moveto (o) show");
  EXPECT_NE(c.find("(H)"), std::string::npos) << c;
  EXPECT_EQ(c.find("(e)"), std::string::npos) << "wholly outside\n" << c;
  EXPECT_NE(c.find("(o)"), std::string::npos) << "across the edge\n" << c;
  EXPECT_NE(c.find(" re\r\nW n"), std::string::npos) << "the crossing glyph is clipped\n" << c;
}

TEST_F(TextShowTest, StrokedFontsWriteRenderModeOne) {
  // PaintType 2 makes the font an outline font, drawn by stroking. CopyFont leaves out FID, so the
  // copy can be altered and defined under a name of its own.
  ASSERT_EQ(RunOutputText("/TestSerif findfont CopyFont dup /PaintType 2 put dup /StrokeWidth 40 put "
                          "/Outlined exch .definefont pop"),
            "");
  std::string c = Content("/Outlined 12 sf 72 700 moveto (Hello) show");
  // Render mode 1 strokes glyph outlines. The line width has to be written too, as the viewer
  // strokes the glyphs with the current width of the page.
  EXPECT_NE(c.find("1 Tr\r\n"), std::string::npos) << c;
  // StrokeWidth 40 of 1000 glyph units at 12 points.
  EXPECT_NE(c.find(" 0.48 w "), std::string::npos) << "the stroke width goes with it, on the page\n" << c;
}

TEST_F(TextShowTest, AReencodedCopySharesTheProgramAndHasItsOwnFont) {
  // The copy keeps the program but gives codes 65 and 66, A and B, the glyphs H and e. The string
  // (AB) therefore shows the same shapes as (He) in the first font.
  std::string path = Finish(std::string(kSetup) +
                            "72 700 moveto (Hello) show "
                            "/TestSerif findfont CopyFont dup /Encoding StandardEncoding dup length array copy "
                            "dup 65 /H put dup 66 /e put put /Other exch .definefont pop "
                            "/Other 12 sf 72 600 moveto (AB) show");
  ASSERT_FALSE(path.empty());
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is missing";
  std::string out;
  EXPECT_EQ(RunCapture("qpdf --check " + path, &out), 0) << out;
  std::string text = UncompressedPDF(path);
  EXPECT_EQ(CountOf(text, "/Type /Font\n"), 2) << text;
  // Both fonts draw from one program, so they share one descriptor although each has a Font
  // dictionary.
  EXPECT_EQ(CountOf(text, "/Type /FontDescriptor"), 1) << text;
  EXPECT_EQ(CountOf(text, "/Differences"), 1) << "none for the standard encoding itself\n" << text;
  EXPECT_EQ(CountOf(text, "/Type /Encoding"), 1) << text;
  // The exact layout, line break included, is looked for in the file as written, because the
  // uncompressed form comes from a conversion. Codes that follow one another need only the first
  // number, so 65/H/e covers 66 as well.
  std::string raw = ReadHostFile(path);
  EXPECT_NE(raw.find("/Differences [ 65/H/e\r\n]"), std::string::npos) << raw;
  EXPECT_NE(text.find("/BaseFont /TestSerif"), std::string::npos) << text;
  // 34 is 32 for nonsymbolic plus 2 for serif.
  EXPECT_NE(text.find("/Flags 34"), std::string::npos) << "serif and nonsymbolic\n" << text;
}

TEST_F(TextShowTest, TheFileReadsAsTextWithTheWidthsAndPlacesShown) {
  std::string path = Finish(std::string(kSetup) + "72 700 moveto (Hello) show 72 650 moveto (Hole) show");
  ASSERT_FALSE(path.empty());
  // The skip comes after Finish, so that writing the file is still tested on a machine without
  // these tools.
  if (!HaveProgram("pdftotext") || !HaveProgram("pdffonts")) GTEST_SKIP() << "poppler-utils are missing";
  std::string out;
  ASSERT_EQ(RunCapture("pdftotext " + path + " -", &out), 0) << out;
  EXPECT_NE(out.find("Hello"), std::string::npos) << out;
  EXPECT_NE(out.find("Hole"), std::string::npos) << out;
  ASSERT_EQ(RunCapture("pdffonts " + path, &out), 0) << out;
  EXPECT_NE(out.find("TestSerif"), std::string::npos) << out;
  EXPECT_NE(out.find("Type 1"), std::string::npos) << out;
  EXPECT_NE(out.find(" no "), std::string::npos) << "not embedded\n" << out;
  // Word boxes: "Hello" starts at 72 and is 722 + 444 + 278 + 278 + 500 thousandths of 12 pt wide.
  ASSERT_EQ(RunCapture("pdftotext -bbox " + path + " -", &out), 0) << out;
  // The word's text comes after its attributes, so the search finds the text first and then goes
  // back to the start of its tag.
  size_t at = out.find(">Hello<");
  ASSERT_NE(at, std::string::npos) << out;
  size_t line = out.rfind("<word", at);
  float xMin = 0, xMax = 0;
  // The yMin value is read and discarded, so a full match counts two conversions, not three.
  ASSERT_EQ(std::sscanf(out.c_str() + line, "<word xMin=\"%f\" yMin=\"%*f\" xMax=\"%f\"", &xMin, &xMax), 2) << out;
  EXPECT_NEAR(xMin, 72.0, 0.01);
  // The five advances add up to 2222 thousandths, so the word is 26.664 points wide and ends at
  // 98.664. A wrong entry in Widths would move this edge.
  EXPECT_NEAR(xMax, 72.0 + 2.222 * 12, 0.01);
}

TEST_F(TextShowTest, WidthsAreTheGlyphsAdvances) {
  std::string path = Finish(std::string(kSetup) + "72 700 moveto (Hello) show");
  ASSERT_FALSE(path.empty());
  if (!HaveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 is missing";
  std::string out;
  // Widths starts at FirstChar, so the script adds FirstChar to each index to get the character
  // code. Codes 72, 101, 108 and 111 are H, e, l and o. The job shows no p, so the descent of -200
  // cannot have come from the glyphs shown.
  int32_t status = RunCapture(
      PythonCommand() + " -c \"import pikepdf,sys\n"
      "p=pikepdf.open(sys.argv[1])\n"
      "f=p.pages[0].Resources.Font.F1\n"
      "fc=int(f.FirstChar)\n"
      "w=dict((fc+i,int(x)) for i,x in enumerate(f.Widths))\n"
      "print(w[72],w[101],w[108],w[111],int(f.FontDescriptor.CapHeight),int(f.FontDescriptor.Descent))\" " +
          path,
      &out);
  // Only an absent pikepdf module is a reason to skip. Any other failure of the script, such as a
  // file it cannot open, fails the next assertion.
  if (status != 0 && out.find("No module named") != std::string::npos) GTEST_SKIP() << "pikepdf is missing";
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out, "722 444 278 500 700 -200\n") << "H e l o widths; the cap height of H, the descent of p";
}

}  // namespace

namespace {

TEST_F(TextShowTest, ScaledAndTransformedCopiesShareOneFontResource) {
  // The size and the slant belong to the text matrix, so neither a scaled copy nor one made by
  // makefont needs another Tf. The three shows differ only in their matrices: 12, 20, and 10 with
  // a slant of 3.
  std::string c = Content(std::string(kSetup) +
                          "72 700 moveto (H) show /TestSerif findfont 20 scalefont setfont (e) show "
                          "/TestSerif findfont [10 0 3 10 0 0] makefont setfont (l) show");
  EXPECT_EQ(CountOf(c, "/F1 1 Tf"), 1) << c;
  EXPECT_EQ(CountOf(c, "/F2"), 0) << c;
  EXPECT_EQ(CountOf(c, " Tm\r\n"), 3) << "one text matrix per size\n" << c;
  EXPECT_NE(c.find("10 0 3 10 "), std::string::npos) << c;
}

TEST_F(TextShowTest, ARestoredFontLeavesNothingStaleBehind) {
  // The first font goes with the restore; a second one made the same way,
  // at the same place in VM, must not be taken for it.
  const std::string make =
      "/MakeNamed { /TestFontProgram load CopyFont dup /CharStrings get dup length dict copy 1 index exch "
      "/CharStrings exch put dup /FontName 3 index put .definefont pop } def ";
  // MakeNamed gives each font its own copy of CharStrings and its own FontName, which makes it a
  // separate program. F1 belongs to TestSerif, defined in SetUp, so the inner font gets F2 and the
  // second F3.
  std::string c = Content(make + "save /Inner MakeNamed /Inner 12 sf 72 700 moveto (H) show restore "
                                 "/Second MakeNamed /Second 12 sf 72 600 moveto (H) show");
  EXPECT_EQ(CountOf(c, "/F2 1 Tf"), 1) << "the inner font\n" << c;
  EXPECT_EQ(CountOf(c, "/F3 1 Tf"), 1) << "the second font has its own resource\n" << c;
}

TEST_F(TextShowTest, AFontWithoutALiveTagIsRegisteredWhenShown) {
  // No tag: defined while the output was inactive.
  g_pdfJob.outputActive = 0;
  // Only the tag and FontName change here. The CharStrings and the encoding are still those of
  // TestSerif, so the font is expected to find F1 in spite of its other name.
  ASSERT_EQ(RunOutputText("/TestFontProgram load CopyFont dup /VaprillerFontTag undef dup /FontName /Early put /Early exch .definefont pop"), "");
  // A tag of a record that is gone: the index of a live one, another generation.
  ASSERT_EQ(RunOutputText("/TestFontProgram load CopyFont dup /Encoding ISOLatin1Encoding put "
                          "dup /VaprillerFontTag /TestSerif findfont /VaprillerFontTag get 65536 add put "
                          "/Stale exch .definefont pop"),
            "");
  // Output is active again before the shows, so both fonts reach the device with tags that name no
  // live record of theirs and must be resolved at that point.
  g_pdfJob.outputActive = 1;
  std::string c = Content("/Early 10 sf 72 700 moveto (Hello) show /Stale 10 sf 72 600 moveto (He) show");
  EXPECT_NE(c.find("/F1 1 Tf\r\n10 0 0 10 72 700 Tm"), std::string::npos) << "the same program and encoding\n" << c;
  EXPECT_NE(c.find("(Hello) Tj"), std::string::npos) << c;
  EXPECT_NE(c.find("/F2 1 Tf"), std::string::npos) << "its own resource, not the record the stale tag names\n" << c;
}

}  // namespace

namespace {

TEST_F(TextShowTest, CharpathTextIsPaintedAsText) {
  std::string c = Content(std::string(kSetup) + "72 700 moveto (Hello) true charpath fill");
  EXPECT_NE(c.find("(Hello) Tj"), std::string::npos) << c;
  // The test glyphs are boxes, whose outlines could be written as rectangles or as lines, so both
  // forms are ruled out.
  EXPECT_EQ(CountOf(c, " re\r\n"), 0) << c;
  EXPECT_EQ(c.find(" l\r\n"), std::string::npos) << "no outline path\n" << c;
}

TEST_F(TextShowTest, FilledThenCharpathStrokedTextIsWrittenOnceInModeTwo) {
  std::string c = Content(std::string(kSetup) + "72 700 moveto (Hello) show 72 700 moveto (Hello) true charpath stroke");
  // The stroke covers the same glyphs at the same place as the fill, so the two merge into one
  // text element. Mode 2 fills and then strokes, and a second Tj would mean that the merge failed.
  EXPECT_EQ(CountOf(c, "(Hello) Tj"), 1) << c;
  EXPECT_NE(c.find("2 Tr\r\n"), std::string::npos) << c;
}

// A second font on the same charpath makes a recording of two text
// elements: it is painted through one charpath element, as text.
TEST_F(TextShowTest, CharpathTextInTwoFontsIsPaintedAsText) {
  // The copy has the same program and encoding but a font dictionary of its own. Selecting it at
  // 14 points in mid-path splits the recording into two text elements.
  ASSERT_EQ(RunOutputText("/TestSerif findfont CopyFont /Other exch .definefont pop"), "");
  std::string c = Content(std::string(kSetup) + "72 700 moveto (He) true charpath /Other 14 sf (lo) true charpath fill");
  EXPECT_EQ(CountOf(c, "BT\r\n"), 1) << c;
  // One program and encoding: one font resource, at two sizes.
  EXPECT_EQ(CountOf(c, " Tm\r\n"), 2) << c;
  EXPECT_NE(c.find("14 0 0 14 "), std::string::npos) << c;
  EXPECT_NE(c.find("(He) Tj"), std::string::npos) << c;
  EXPECT_NE(c.find("(lo) Tj"), std::string::npos) << c;
  EXPECT_EQ(CountOf(c, " re\r\n"), 0) << "no outline path\n" << c;
  EXPECT_EQ(c.find(" Tr\r\n"), std::string::npos) << "filled: the initial mode\n" << c;
}

TEST_F(TextShowTest, ACharpathOfTwoElementsFilledThenStrokedIsWrittenOnceInModeTwo) {
  ASSERT_EQ(RunOutputText("/TestSerif findfont CopyFont /Other exch .definefont pop"), "");
  // Filling uses up the path, so gsave and grestore keep it for the stroke. The one mark must then
  // carry two colours, red for the fill (rg) and blue for the stroke (RG).
  std::string c = Content(std::string(kSetup) +
                          "72 700 moveto (He) true charpath /Other 14 sf (lo) true charpath "
                          "gsave 1 0 0 setrgbcolor fill grestore 0 0 1 setrgbcolor stroke");
  EXPECT_EQ(CountOf(c, "(He) Tj"), 1) << c;
  EXPECT_EQ(CountOf(c, "(lo) Tj"), 1) << c;
  EXPECT_NE(c.find("2 Tr\r\n"), std::string::npos) << c;
  EXPECT_NE(c.find("1 0 0 rg"), std::string::npos) << c;
  EXPECT_NE(c.find("0 0 1 RG"), std::string::npos) << c;
}

// A glyph the output cannot write as text (a Type 3 font has no resource
// yet) leaves the whole charpath to be painted as its outline.
TEST_F(TextShowTest, ACharpathWithAGlyphThatIsNoTextIsPaintedAsItsOutline) {
  ASSERT_EQ(RunOutputText("/Boxes << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 500 500] "
                          "/Encoding StandardEncoding /BuildChar { pop pop 500 0 0 0 500 500 setcachedevice "
                          "0 0 500 500 rectfill } bind >> .definefont pop"),
            "");
  std::string c = Content(std::string(kSetup) + "72 700 moveto (He) true charpath /Boxes 12 sf (x) true charpath fill");
  // Even (He), which could be text by itself, must not appear as text: the path is painted in one
  // form or the other as a whole.
  EXPECT_EQ(c.find("Tj"), std::string::npos) << c;
  EXPECT_NE(c.find("\r\nf\r\n"), std::string::npos) << "filled as a path\n" << c;
}

TEST_F(TextShowTest, ACharpathClipClipsAsText) {
  std::string c = Content(std::string(kSetup) +
                          "72 700 moveto (Hello) true charpath clip newpath 60 690 100 30 rectfill "
                          "initclip 72 600 moveto (after) show");
  size_t clip = c.find("7 Tr\r\n");
  ASSERT_NE(clip, std::string::npos) << c;
  // The clip is set inside a saved graphics state, because a clip can only shrink and is undone by
  // Q alone.
  EXPECT_LT(c.find("q\r\n"), clip) << c;
  EXPECT_LT(clip, c.find("(Hello) Tj\r\nET\r\n")) << c;
  // A clip made in mode 7 takes effect at ET, so the fill has to follow it. This check also
  // catches absent text: find then returns the largest value, which passes the comparison above
  // but fails here.
  EXPECT_LT(c.find("(Hello) Tj\r\nET\r\n"), c.find(" re\r\nf\r\n")) << "the fill comes after the text clip\n" << c;
  // The text clip needs no path operators, so W n after ET would mean that a path clip was written
  // as well.
  EXPECT_EQ(c.find("(Hello) Tj\r\nET\r\nW n"), std::string::npos) << c;
  // The text after initclip is filled again: the clip's level, and its
  // render mode, are closed before it.
  size_t after = c.find("(after) Tj");
  ASSERT_NE(after, std::string::npos) << c;
  size_t close = c.find("Q\r\n");
  EXPECT_LT(close, after) << c;
  // The render mode is part of the graphics state, so Q brings back mode 0 and the later text
  // needs no Tr of its own.
  EXPECT_EQ(c.find(" Tr\r\n", close), std::string::npos) << c;
}

TEST_F(TextShowTest, ACharpathClipOfTwoFontsClipsAsOneTextObject) {
  ASSERT_EQ(RunOutputText("/TestSerif findfont CopyFont /Other exch .definefont pop"), "");
  std::string c = Content(std::string(kSetup) +
                          "72 700 moveto (He) true charpath /Other 14 sf (lo) true charpath clip newpath "
                          "60 690 100 30 rectfill");
  // Text clips add up within one text object and take effect at its ET. With two objects the
  // second clip would be intersected with the first, and as (He) and (lo) do not overlap, nothing
  // would remain visible.
  EXPECT_EQ(CountOf(c, "BT\r\n"), 1) << c;
  EXPECT_EQ(CountOf(c, "7 Tr\r\n"), 1) << c;
  EXPECT_NE(c.find("(lo) Tj\r\nET\r\n"), std::string::npos) << c;
}

}  // namespace

namespace {

// The font objects of the finished file, by pikepdf: one line per Font
// dictionary of the page (name, Encoding object number or "-", Flags,
// ItalicAngle of its descriptor).
std::string FontSummary(const std::string& path, std::string* out) {
  // The exit status is returned as text, "0" for success, and the printed lines go to out. Besides
  // the encoding's object number each line gives the descriptor's, so tests can tell shared
  // objects from equal ones. Rows are sorted by resource name.
  return std::to_string(RunCapture(
      PythonCommand() + " -c \"import pikepdf,sys\n"
      "p=pikepdf.open(sys.argv[1])\n"
      "for k,f in sorted(p.pages[0].Resources.Font.items()):\n"
      "  e=f.get('/Encoding')\n"
      "  d=f.FontDescriptor\n"
      "  print(k, e.objgen[0] if e is not None else '-', d.objgen[0], int(d.Flags), float(d.ItalicAngle))\" " +
          path,
      out));
}

TEST_F(TextShowTest, EqualEncodingsShareOneObjectAndItalicNamesGetAnAngle) {
  // Two programs, each re-encoded through its own copy of one array.
  const std::string reencode =
      "/Reencode { FontDirectory exch get CopyFont dup /Encoding StandardEncoding dup length array copy "
      "dup 65 /H put dup 66 /e put put .definefont pop } def ";
  // Reencode builds a new array on each call, so One and Two have encodings that are equal but not
  // the same array. Slanted loses its tag and gets its own CharStrings, which makes it a second
  // program.
  std::string path = Finish(std::string(kSetup) + reencode +
                            "/TestFontProgram load CopyFont dup /VaprillerFontTag undef dup /CharStrings get dup "
                            "length dict copy 1 index exch /CharStrings exch put dup /FontName /TestSerif-Italic put "
                            "/Slanted exch .definefont pop "
                            "/One /TestSerif Reencode /Two /Slanted Reencode "
                            "/One 12 sf 72 700 moveto (AB) show /Two 14 sf 72 600 moveto (AB) show");
  ASSERT_FALSE(path.empty());
  std::string out;
  std::string status = FontSummary(path, &out);
  if (status != "0" && out.find("No module named") != std::string::npos) GTEST_SKIP() << "pikepdf is missing";
  ASSERT_EQ(status, "0") << out;
  std::istringstream lines(out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // TestSerif and Slanted are defined but not shown through their own encodings, so the page lists
  // just the fonts of One and Two.
  ASSERT_EQ(rows.size(), 2u) << out;
  char name[2][16], encoding[2][16];
  int descriptor[2] = {}, flags[2] = {};
  float angle[2] = {};
  // Five conversions are required on each row. The width of 15 leaves room for the closing null in
  // the 16-byte buffers.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(std::sscanf(rows[i].c_str(), "%15s %15s %d %d %f", name[i], encoding[i], &descriptor[i], &flags[i], &angle[i]),
              5)
        << out;
  EXPECT_STRNE(encoding[0], "-") << out;
  EXPECT_STREQ(encoding[0], encoding[1]) << "one Encoding object for equal arrays\n" << out;
  EXPECT_NE(descriptor[0], descriptor[1]) << out;
  EXPECT_EQ(flags[0] & 0x40, 0) << out;
  // 0x40 is the italic flag. The program's FontInfo is empty, so the flag and the angle of -15 can
  // only follow from the name TestSerif-Italic.
  EXPECT_EQ(flags[1] & 0x40, 0x40) << "Italic in the name, no ItalicAngle\n" << out;
  EXPECT_FLOAT_EQ(angle[1], -15.0f) << out;
}

}  // namespace

namespace {

TEST_F(TextShowTest, AFontFirstRegisteredReencodedKeepsItsDifferences) {
  // A program first seen through a custom encoding: its Font dictionary
  // still says how the codes differ from the standard encoding.
  std::string path = Finish(std::string(kSetup) +
                            "/TestFontProgram load CopyFont dup /VaprillerFontTag undef dup /CharStrings get dup "
                            "length dict copy 1 index exch /CharStrings exch put dup /FontName /Fresh put "
                            "dup /Encoding StandardEncoding dup length array copy dup 65 /H put put "
                            "/Fresh exch .definefont pop /Fresh 12 sf 72 700 moveto (AAA) show");
  ASSERT_FALSE(path.empty());
  std::string raw = ReadHostFile(path);
  // Only code 65 was changed, so the array holds a single entry. An empty or absent one would make
  // AAA read as A again.
  EXPECT_NE(raw.find("/Differences [ 65/H\r\n]"), std::string::npos) << raw;
  EXPECT_NE(raw.find("/Encoding "), std::string::npos) << raw;
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "poppler-utils are missing";
  std::string out;
  ASSERT_EQ(RunCapture("pdftotext " + path + " -", &out), 0) << out;
  EXPECT_NE(out.find("HHH"), std::string::npos) << "code 65 reads as H\n" << out;
}

TEST_F(TextShowTest, AReencodingOutlivesTheJobsLaterAllocations) {
  // The record's copy of the array is read again when the file ends: what the
  // job allocates after the show (and inside a save it restores) may not take
  // its place.
  std::string path = Finish(std::string(kSetup) +
                            "/TestSerif findfont CopyFont dup /Encoding StandardEncoding dup length array copy "
                            "dup 65 /H put dup 66 /e put dup 200 /o put put /Other exch .definefont pop "
                            "save /Other 12 sf 72 600 moveto (AB) show restore "
                            "/Other 12 sf 72 580 moveto (\\310) show "
                            "save 300 { 256 array pop 100 string pop } repeat restore "
                            "300 { [ 1 2 3 4 5 6 7 8 ] pop (0000000000000000) 64 string copy pop } repeat");
  ASSERT_FALSE(path.empty());
  std::string raw = ReadHostFile(path);
  // Code 200 does not follow 66, so the list needs a new number before its glyph name.
  EXPECT_NE(raw.find("/Differences [ 65/H/e 200/o\r\n]"), std::string::npos) << raw;
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "poppler-utils are missing";
  std::string out;
  ASSERT_EQ(RunCapture("pdftotext " + path + " -", &out), 0) << out;
  EXPECT_NE(out.find("He"), std::string::npos) << out;
}

}  // namespace

namespace {

// FontType 4 fonts are taken as the procedure fonts they are here.
void InstallBaseFontTechnology() {
  // Type 3 is not checked for null because SetUp has already asserted it. The call must come
  // before a font of FontType 4 is defined or built.
  FontTechnology* type3 = FindFontTechnology(3);
  FontTechnology* t = FindFontTechnology(4);
  if (!t) t = NewFontTechnology(4, 0);
  t->checkFont = type3->checkFont;
  t->buildGlyph = type3->buildGlyph;
  t->unitScale = type3->unitScale;
}

// FontType 4 fonts draw each glyph with another font: the output learns
// which font and code show a glyph as the glyph is built.
TEST_F(TextShowTest, ABaseFontGlyphIsShownByTheFontThatDrawsIt) {
  InstallBaseFontTechnology();
  // Both BuildChar procedures only pop their operands and draw nothing, so no drawing font is
  // learned by itself. The test enters each one by hand through EnterNamedGlyph.
  ASSERT_EQ(RunOutputText("/B4 << /FontType 4 /FontName /B4 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                          "/Encoding StandardEncoding /Private << >> /PaintType 0 /BuildChar { pop pop } >> .definefont pop "
                          "/Boxes << /FontType 3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 500 500] "
                          "/Encoding StandardEncoding /BuildChar { pop pop } >> .definefont pop"),
            "");
  // Leaves the font dictionary on the operand stack and takes it off again, so the stack is as
  // before when the lookup succeeds.
  auto font = [&](const char* name) {
    EXPECT_EQ(RunText((std::string("FontDirectory /") + name + " get").c_str()), 0) << name;
    return PopOperand();
  };
  auto name = [](const char* text) {
    PSObject n;
    NameFromText(text, static_cast<uint32_t>(std::strlen(text)), &n);
    return n;
  };
  PSObject b4 = font("B4"), serif = font("TestSerif"), boxes = font("Boxes");
  PDFResource* r = FindFontResource(b4, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, kType4FontKind);
  FontProgramRecord* program = reinterpret_cast<FontResourceHead*>(r)->program;
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->head.kind, kBaseFontKind);
  // Built afresh until its drawing font is known.
  EXPECT_EQ(program->fontClass->glyphAsText(program, name("H")), 1);
  GlyphMapRequest q{};
  q.resource = r;
  q.glyphName = name("H");
  kType4TextHandlers.map(&q);
  // With no entry for the glyph, map leaves the zeroed answer as it was, so callers must test it
  // for null.
  EXPECT_EQ(q.answer, nullptr);
  EnterNamedGlyph(b4, name("H"), serif, 72);
  EnterNamedGlyph(b4, name("x"), boxes, 120);
  EXPECT_EQ(program->fontClass->glyphAsText(program, name("H")), 0);
  // The request is cleared before each lookup, so that an answer left from the one before cannot
  // pass for a new one.
  q = GlyphMapRequest{};
  q.resource = r;
  q.glyphName = name("H");
  kType4TextHandlers.map(&q);
  // The answer is the resource of the font that draws the glyph, not of B4, and the code is the
  // one entered for that font: 72, the H of TestSerif.
  EXPECT_EQ(q.answer, FindFontResource(serif, 0));
  EXPECT_EQ(q.mappedCode, 72);
  EXPECT_EQ(q.byteCount, 2);
  EXPECT_EQ(ObjType(q.glyphKey), PSObjectType::Integer);
  // A Type 3 drawing font shows the glyph through its own resource.
  q = GlyphMapRequest{};
  q.resource = r;
  q.glyphName = name("x");
  kType4TextHandlers.map(&q);
  EXPECT_EQ(q.answer, FindFontResource(boxes, 0));
  EXPECT_EQ(q.mappedCode, 120);
  // A later entry for the key replaces the first.
  EnterNamedGlyph(b4, name("H"), serif, 73);
  q = GlyphMapRequest{};
  q.resource = r;
  q.glyphName = name("H");
  kType4TextHandlers.map(&q);
  EXPECT_EQ(q.mappedCode, 73);
}


}  // namespace
