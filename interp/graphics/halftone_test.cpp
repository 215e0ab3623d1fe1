/*
 * Checks halftones and screens by running short PostScript jobs and comparing the printed operand
 * stack or the error name, or by looking into the halftone record that g_gstate points to. Table
 * rows go through RunCases, which runs them from initgraphics. Jobs given straight to RunForStack
 * build on what the job before left in the graphics state, so a test can follow one record, its
 * cells and its identifier across several jobs. Tests that change the device or the parameters set
 * them again before they end. The HalftoneJobs test starts psrun as a process of its own, so it
 * sees start-up parameters that the in-process jobs have not touched.
 */
#include "interp/graphics/halftone.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/screens.h"
#include "tests/pagefixture.h"
#include "tests/psjob.h"
#include "tests/testsupport.h"

namespace {

using HalftoneTest = PageJobTest;

using Case = StackCase;

// Each case starts from the initial graphics state.
void RunCases(const std::vector<Case>& cases) { RunStackCases(cases, "initgraphics"); }

// The operands come back as reals, so 60 reads 60.0, and an angle is not reduced to one turn: 1000
// stays 1000.0. After setcolorscreen, currentscreen answers the last of the four screens, here 40
// and 4. A dictionary is looked at as a halftone only in the last position, where an empty one
// gives undefined; in the first position it is a typecheck.
TEST_F(HalftoneTest, ScreensAndTheirCurrentForms) {
  RunCases({
      {"60 45 {dup mul exch dup mul add 1 exch sub} setscreen currentscreen",
       "60.0 45.0 {dup mul exch dup mul add 1 exch sub}"},
      {"60 0 {pop} setscreen 0 45 {pop} setscreen", "error: rangecheck"},
      {"-10 45 {pop} setscreen", "error: rangecheck"},
      {"60 45 (pop) setscreen", "error: typecheck"},
      {"60 1000 {pop} setscreen currentscreen pop exch pop", "1000.0"},
      {"10 1 {pop} 20 2 {pop} 30 3 {pop} 40 4 {pop} setcolorscreen currentcolorscreen",
       "10.0 1.0 {pop} 20.0 2.0 {pop} 30.0 3.0 {pop} 40.0 4.0 {pop}"},
      {"10 1 {pop} 20 2 {pop} 30 3 {pop} 40 4 {pop} setcolorscreen currentscreen", "40.0 4.0 {pop}"},
      {"10 1 {pop} 20 2 {pop} 30 3 {pop} 40 4 << >> setcolorscreen", "error: undefined"},
      {"10 1 << >> 20 2 {pop} 30 3 {pop} 40 4 {pop} setcolorscreen", "error: typecheck"},
      // The built-in spot function: 1 at the centre, -1 at the corners.
      {"0 0 .builtinspotfunction 1 1 .builtinspotfunction -1 1 .builtinspotfunction", "1.0 -1.0 -1.0"},
      {"50 30 {.builtinspotfunction} setscreen currentscreen", "50.0 30.0 {.builtinspotfunction}"},
      // A spot function answering outside [-1.1, 1.1].
      {"60 45 {pop pop 2} setscreen", "error: rangecheck"},
      {"60 45 {pop pop nosuchproc} setscreen", "error: undefined"},
      // A procedure that only the operand stack held, and a spot function that
      // allocates: collections while the cell is built keep the procedure.
      {"60 45 [ {[ 3 1 roll ] aload pop dup mul exch dup mul add 1 exch sub} /exec cvx ] cvx setscreen "
       "currentscreen exch pop exch pop length",
       "2"},
      {"<< /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction [ {[ 3 1 roll ] aload pop pop pop 0} /exec cvx ] cvx "
       ">> sethalftone currenthalftone /SpotFunction get length",
       "2"},
  });
}

// Sizes are chosen at the edges of the length check. Width 65536 times Height 65536 is 2^32, which
// would wrap to 0 in 32 bits and let a two-byte string pass. Type 10 needs Xsquare squared plus
// Ysquare squared bytes: 2 and 3 give 4 + 9 = 13, so 13 characters pass and 12 are a rangecheck.
// Numbers taken from a type 1 dictionary keep their type, so 50 and 10 print without a decimal
// point.
TEST_F(HalftoneTest, HalftoneDictionaries) {
  RunCases({
      // Type 3: currentscreen answers 60, 0 and the dictionary.
      {"<< /HalftoneType 3 /Width 2 /Height 2 /Thresholds (abcd) >> dup sethalftone currentscreen 4 -1 roll eq",
       "60.0 0.0 true"},
      {"<< /HalftoneType 1 /Frequency 50 /Angle 10 /SpotFunction {pop} >> sethalftone currentscreen pop",
       "50 10"},
      {"<< /HalftoneType 3 /Width 65536 /Height 65536 /Thresholds (ab) >> sethalftone", "error: rangecheck"},
      {"<< /HalftoneType 3 /Width 3 /Height 2 /Thresholds (abcde) >> sethalftone", "error: rangecheck"},
      {"<< /HalftoneType 3 /Width 0 /Height 2 /Thresholds () >> sethalftone", "error: rangecheck"},
      {"<< /HalftoneType 3 /Width 1 /Height 1 /Thresholds 5 >> sethalftone", "error: typecheck"},
      {"<< /HalftoneType 7 >> sethalftone", "error: rangecheck"},
      {"<< /Width 1 >> sethalftone", "error: undefined"},
      {"5 sethalftone", "error: typecheck"},
      {"<< /HalftoneType 1 /Angle 0 /SpotFunction {pop} >> sethalftone", "error: undefined"},
      {"<< /HalftoneType 1 /Frequency -1 /Angle 0 /SpotFunction {pop} >> sethalftone", "error: rangecheck"},
      {"<< /HalftoneType 5 /Gray << /HalftoneType 1 /Frequency 50 /Angle 0 /SpotFunction {pop} >> >> sethalftone",
       "error: typecheck"},
      {"<< /HalftoneType 5 /Default << /HalftoneType 2 >> >> sethalftone", "error: rangecheck"},
      {"<< /HalftoneType 10 /Xsquare 2 /Ysquare 3 /Thresholds (1234567890123) >> sethalftone "
       "currenthalftone /Thresholds get length",
       "13"},
      {"<< /HalftoneType 10 /Xsquare 2 /Ysquare 3 /Thresholds (123456789012) >> sethalftone", "error: rangecheck"},
      {"<< /HalftoneType 10 /Xsquare 65536 /Ysquare 65536 /Thresholds (12) >> sethalftone", "error: rangecheck"},
      // A thresholds file is read, and reads again from the cell afterwards.
      {"<< /HalftoneType 6 /Width 2 /Height 2 /Thresholds (abcdef) 0 () /SubFileDecode filter >> sethalftone "
       "currenthalftone /Thresholds get 4 string readstring pop",
       "(abcd)"},
      {"<< /HalftoneType 6 /Width 2 /Height 2 /Thresholds (abcd) >> sethalftone", "error: typecheck"},
      {"<< /HalftoneType 4 /RedWidth 1 /RedHeight 1 /RedThresholds (a) /GreenWidth 1 /GreenHeight 1 "
       "/GreenThresholds (b) /BlueWidth 1 /BlueHeight 1 /BlueThresholds (c) /GrayWidth 1 /GrayHeight 1 "
       "/GrayThresholds (d) >> sethalftone currenthalftone /HalftoneType get",
       "4"},
      // setscreen with a type 1 dictionary: its Frequency and Angle become the operands'.
      {"<< /HalftoneType 1 /Frequency 50 /Angle 0 /SpotFunction {pop} >> dup 30 20 3 -1 roll setscreen "
       "dup /Frequency get exch /Angle get",
       "30.0 20.0"},
      {"<< /HalftoneType 1 /Frequency 50 /Angle 0 /SpotFunction {pop} >> readonly 30 20 3 -1 roll setscreen "
       "currenthalftone /Frequency get",
       "30.0"},
  });
}

// A type 5 dictionary with nothing but Default must still serve the five standard components, and
// one further colorant key must add a sixth.
TEST_F(HalftoneTest, TypeFiveFillsEveryComponentFromDefault) {
  ASSERT_EQ(RunForStack("<< /HalftoneType 5 /Default << /HalftoneType 1 /Frequency 50 /Angle 0 "
                        "/SpotFunction {pop} >> >> sethalftone"),
            "");
  const HalftoneRecord* h = g_gstate->halftone;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HalftoneKind(h), 5u);
  ASSERT_EQ(HalftoneComponents(h), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    // A component left out of the fill from Default would still hold kComponentUnset here.
    EXPECT_NE(h->components[i].deviceComponent, kComponentUnset) << i;
    EXPECT_EQ(h->components[i].frequencyOrHeight, 50.0f) << i;
    // Comparing pointers shows that the components share a single cell; five equal copies would
    // fail.
    EXPECT_EQ(h->screen->cells[i], h->screen->cells[0]) << i;
  }
  // An extra colorant gets a component of its own.
  ASSERT_EQ(RunForStack("<< /HalftoneType 5 /Default << /HalftoneType 1 /Frequency 50 /Angle 0 /SpotFunction {pop} >> "
                        "/Spot << /HalftoneType 3 /Width 1 /Height 1 /Thresholds (a) >> >> sethalftone"),
            "");
  EXPECT_EQ(HalftoneComponents(g_gstate->halftone), 6u);
  // Index 5 is the slot after the five standard components. Width 1 comes from the Spot
  // dictionary, so the slot was not filled from Default.
  EXPECT_EQ(g_gstate->halftone->screen->cells[5]->width, 1);
}

// The device's colour model decides which of setcolorscreen's and a type 2
// dictionary's screens are built: every model but gray renders four.
TEST_F(HalftoneTest, TheDevicesColourModelChoosesTheScreensBuilt) {
  // At 72 dpi the frequencies 8, 12, 18 and 24 give cells 9, 6, 4 and 3 wide.
  const char* operands = "8 0 {pop} 12 0 {pop} 18 0 {pop} 24 0 {pop}";
  // Same four screens as the operands above, given by name, so both jobs must lead to the same
  // widths.
  const std::string type2 =
      "<< /HalftoneType 2 /RedFrequency 8 /RedAngle 0 /RedSpotFunction {pop} /GreenFrequency 12 /GreenAngle 0 "
      "/GreenSpotFunction {pop} /BlueFrequency 18 /BlueAngle 0 /BlueSpotFunction {pop} /GrayFrequency 24 "
      "/GrayAngle 0 /GraySpotFunction {pop} >> sethalftone";
  // Hides the file's own Case alias within this test.
  struct Case {
    uint8_t model;
    std::vector<int32_t> widths;  // components 0 to 4
    GName colorant;               // of a type 1 halftone
  };
  // Widths are 72 divided by the frequency: 72/8 = 9, 72/12 = 6, 72/18 = 4, 72/24 = 3. Model 0
  // builds the fourth screen alone, so its 3 stands in all five places. In the other models
  // components 1 to 3 take the first three screens, while 0 and 4 take the fourth.
  const std::vector<Case> cases = {
      {0, {3, 3, 3, 3, 3}, GName::Gray},  {1, {3, 9, 6, 4, 3}, GName::Gray},  {2, {3, 9, 6, 4, 3}, GName::Gray},
      {3, {3, 9, 6, 4, 3}, GName::Black}, {4, {3, 9, 6, 4, 3}, GName::Black},
  };
  DeviceRecord* device = g_gstate->device;
  for (const Case& c : cases) {
    // Has to be set before the job runs, because the choice of screens is made while the halftone
    // is being installed.
    device->colorModel = c.model;
    for (const std::string& job : {std::string(operands) + " setcolorscreen", type2}) {
      ASSERT_EQ(RunForStack("initgraphics " + job), "") << job;
      const HalftoneRecord* h = g_gstate->halftone;
      for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(h->screen->cells[i]->width, c.widths[i]) << int(c.model) << " " << i << " " << job;
    }
    // The next check reads component 4, the one whose colorant name differs between the models:
    // Gray for 0 to 2, Black for 3 and 4.
    ASSERT_EQ(RunForStack("<< /HalftoneType 1 /Frequency 8 /Angle 0 /SpotFunction {pop} >> sethalftone"), "");
    EXPECT_EQ(g_gstate->halftone->components[4].colorant, GraphicsName(c.colorant).value) << int(c.model);
  }
  // Back to the gray model, so that the resolution checks below start from a single screen.
  device->colorModel = 0;
  // A device at a quarter of its resolution lays its screens out at 18 dpi.
  ASSERT_EQ(RunForStack("8 0 {pop} setscreen"), "");
  EXPECT_EQ(g_gstate->halftone->screen->cells[4]->width, 9);
  device->quarterResolution = 1;
  ASSERT_EQ(RunForStack("8 0 {pop} setscreen"), "");
  // 72/4 = 18 dpi, and 18/8 = 2.25 pixels is laid out as a cell 2 wide, where the full resolution
  // gave 72/8 = 9.
  EXPECT_EQ(g_gstate->halftone->screen->cells[4]->width, 2);
  device->quarterResolution = 0;
}

// Installing must be all or nothing: when reading the thresholds fails, neither the record nor the
// dictionary that currenthalftone answers may have changed.
TEST_F(HalftoneTest, AFailedHalftoneKeepsTheOldOne) {
  // Asking for the halftone first makes sure a record exists, so the pointer taken next has
  // something to compare with.
  ASSERT_EQ(RunForStack("/h1 currenthalftone def"), "");
  const HalftoneRecord* before = g_gstate->halftone;
  RunCases({
      // A closed file reads as an empty one: too few threshold bytes.
      {"<< /HalftoneType 6 /Width 2 /Height 2 /Thresholds (abcd) 0 () /SubFileDecode filter dup closefile >> "
       "sethalftone",
       "error: rangecheck"},
  });
  // RunCases puts initgraphics before the failing job, so this also relies on initgraphics leaving
  // the halftone in place.
  EXPECT_EQ(g_gstate->halftone, before);
  // For dictionaries eq compares identity, not contents, so an equal copy would answer false.
  EXPECT_EQ(RunForStack("currenthalftone h1 eq"), "true");
}

// The order of the jobs matters. The identifier is -1 until something asks for the halftone, so it
// must be read before the first currenthalftone.
TEST_F(HalftoneTest, TheDevicesHalftoneAndItsIdentifier) {
  RunForStack("initgraphics");
  // Start-up: no halftone yet, then the device's own as a type 3, the same dictionary twice.
  EXPECT_EQ(GetHalftoneID(), -1);
  EXPECT_EQ(RunForStack("currenthalftone dup /HalftoneType get exch currenthalftone eq"), "3 true");
  const int32_t id = GetHalftoneID();
  EXPECT_GE(id, 0);
  EXPECT_EQ(RunForStack("currenthalftone /Width get"), "1");
  // Reaches the same halftone from C++. The call must neither give it a new identifier nor leave
  // an object on the operand stack, which the next two checks confirm.
  const PSObject* d = GetHalftoneDict();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GetHalftoneID(), id);
  EXPECT_EQ(RunForStack("count"), "0");
  // Equal screens share one cell.
  RunForStack("60 45 {dup mul exch dup mul add 1 exch sub} setscreen");
  const ScreenCell* first = g_gstate->halftone->screen->cells[4];
  const int32_t first_id = GetHalftoneID();
  RunForStack("60 45 {dup mul exch dup mul add 1 exch sub} setscreen");
  EXPECT_EQ(g_gstate->halftone->screen->cells[4], first);
  // The cell is shared between equal screens but the identifier is not: a repeated setscreen
  // counts as a new halftone.
  EXPECT_NE(GetHalftoneID(), first_id);
  // gsave shares the record; grestore gives the old one back.
  RunForStack("gsave 30 0 {pop} setscreen");
  EXPECT_NE(g_gstate->halftone->screen->cells[4], first);
  RunForStack("grestore");
  EXPECT_EQ(g_gstate->halftone->screen->cells[4], first);
}

// Out-of-range values are brought to the nearest limit instead of raising an error: MaxScreenItem
// -1 becomes 0, MaxScreenStorage 100 becomes 400 and 200000000 becomes 100000000.
TEST_F(HalftoneTest, Parameters) {
  RunCases({
      {"<< /MaxScreenItem -1 >> setuserparams currentuserparams /MaxScreenItem get", "0"},
      {"<< /MaxScreenItem 5000 >> setuserparams currentuserparams /MaxScreenItem get", "5000"},
      {"<< /AccurateScreens true >> setuserparams currentuserparams /AccurateScreens get", "true"},
      {"<< /MaxScreenStorage 100 >> setsystemparams currentsystemparams /MaxScreenStorage get", "400"},
      {"<< /MaxScreenStorage 200000000 >> setsystemparams currentsystemparams /MaxScreenStorage get",
       "100000000"},
      {"currentsystemparams /CurScreenStorage known", "true"},
      // A cell larger than the whole storage: the screen cannot be made.
      {"<< /MaxScreenStorage 400 >> setsystemparams 10 0 {pop} setscreen", "error: limitcheck"},
  });
  // The last case left only 400 bytes of screen storage, too little for its own screen, and
  // initgraphics does not undo parameters. Ordinary values go back in before anything else builds
  // a screen.
  RunForStack("<< /MaxScreenStorage 40000 /MaxScreenItem 4000 /AccurateScreens false >> setsystemparams");
  // Also sets up the check below: 4000 is the value that restore has to bring back over the 7.
  RunForStack("<< /MaxScreenItem 4000 /AccurateScreens false >> setuserparams");
  // save and restore bring the user parameters back.
  EXPECT_EQ(RunForStack("save << /MaxScreenItem 7 >> setuserparams restore currentuserparams /MaxScreenItem get"),
            "4000");
}

// --- through psrun: the page device, the recorder, the start-up values ------------------------------------------

std::string Quote(const std::string& s) {
  // Makes one shell word of a program. Inside single quotes the shell leaves $, <, > and braces
  // alone; a quote in the text closes the word, adds an escaped quote and opens it again, so a'b
  // becomes 'a'\''b'.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// psrun's standard output; a run that fails fails the test, with what psrun wrote to stderr.
std::string Psrun(const std::string& args) {
  // The process id in the name keeps test processes that run side by side from overwriting each
  // other's file.
  const std::string errFile = BuildDir() + "/halftone_test_stderr_" + std::to_string(getpid()) + ".txt";
  // popen hands back standard output only, hence the file for stderr. Input from /dev/null stops
  // psrun from waiting for a terminal. The arguments go in as they are, so callers quote their
  // programs themselves.
  std::string cmd = BuildDir() + "/bin/psrun " + args + " </dev/null 2>" + Quote(errFile);
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // Waits for psrun to end, so the stderr file is complete when it is read below.
  int st = pclose(p);
  std::ifstream in(errFile, std::ios::binary);
  std::string err{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::remove(errFile.c_str());
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first and a run
  // killed by a signal fails too. EXPECT is used because the ASSERT macros need a function that
  // returns void.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "psrun " << args << " ended with " << st << ":\n" << err;
  return out;
}

TEST(HalftoneJobs, ThroughThePageDeviceAndTheRecorder) {
  // The roll puts the procedure below the two numbers, so the three == print the angle, then the
  // frequency, then the procedure.
  EXPECT_EQ(Psrun("-e " + Quote("60 45 {dup mul exch dup mul add 1 exch sub} setscreen currentscreen 3 1 roll == == ==")),
            "45.0\n60.0\n{dup mul exch dup mul add 1 exch sub}\n");
  // At 600 dpi a 60 line screen wants a period of 10 pixels, which at 45 degrees is 7.07 pixels
  // along each axis. Rounded to 7 and 7 the period is 9.8995 pixels, and 600/9.8995 = 60.6092 is
  // the frequency written back to the dictionary.
  EXPECT_EQ(Psrun("-e " + Quote("<< /HWResolution [600 600] >> setpagedevice "
                                "<< /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction {pop} /ActualFrequency 0 "
                                "/ActualAngle 0 >> dup sethalftone dup /ActualFrequency get == /ActualAngle get ==")),
            "60.6092\n45.0\n");
  // Needs a fresh process: in this one the Parameters test may already have changed both values.
  EXPECT_EQ(Psrun("-e " + Quote("currentuserparams /MaxScreenItem get == currentsystemparams /MaxScreenStorage get ==")),
            "262144\n4194304\n");
  // The page device's ProcessColorModel: a gray device keeps one of setcolorscreen's
  // four screens, an RGB or CMYK device all four.
  auto storage = [](const char* model) {
    // Each call is a new process, so the storage figure does not include cells from an earlier
    // model.
    return Psrun("-e " + Quote(std::string("<< /ProcessColorModel /") + model +
                               " >> setpagedevice 8 0 {pop} 12 0 {pop} 18 0 {pop} 24 0 {pop} setcolorscreen "
                               "currentsystemparams /CurScreenStorage get =="));
  };
  const std::string gray = storage("DeviceGray"), rgb = storage("DeviceRGB"), cmyk = storage("DeviceCMYK");
  // std::stol throws on an empty string, so a run without output must end the test here.
  ASSERT_FALSE(gray.empty());
  EXPECT_LT(std::stol(gray), std::stol(rgb));
  EXPECT_EQ(rgb, cmyk);
  // One set-screen line, with the halftone's identifier, 60 and 45; setcolorscreen reports none.
  const std::string log = BuildDir() + "/halftone_test_log_" + std::to_string(getpid()) + ".txt";
  // Only the log matters, so the output is dropped; Psrun still checks how the run ended.
  Psrun("--pdf-log " + log + " -e " +
        Quote("60 45 {dup mul exch dup mul add 1 exch sub} setscreen "
              "10 1 {pop} 20 2 {pop} 30 3 {pop} 40 4 {pop} setcolorscreen"));
  std::ifstream in(log);
  std::vector<std::string> screens;
  for (std::string line; std::getline(in, line);)
    if (line.find("setscreen") != std::string::npos) screens.push_back(line);
  // An ASSERT, because the next line indexes the first element.
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find(" 60.000 45.000"), std::string::npos) << screens[0];
  std::remove(log.c_str());
}

}  // namespace
