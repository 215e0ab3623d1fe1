// Tests of the page-device procedures: the page scale, firstside, the dictionaries kept outside every save, a page device made active again and a maker without a device.
#include "interp/graphics/odm/pagedevice.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/access.h"
#include "interp/context.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/odm/printer.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "tests/hostinterp.h"
#include "tests/odmfakes.h"
#include "tests/pstext.h"
#include "tests/testsupport.h"

namespace {

// The interpreter started through the host layer; the tests also run text
// straight in the executive context, outside every job's save.
class PageDeviceTest : public ::testing::Test {
 protected:
  // Handed to the interpreter by address, so it has to live as long as the interpreter runs.
  FakeHost host;
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    ASSERT_TRUE(StartHostInterpreter(&host));
  }
  void TearDown() override { ForgetHostInterpreter(); }
  // The operand stack the text leaves, or "error".
  static std::string Run(const char* text) {
    if (RunString(text) != 0) {
      // The error would otherwise stay pending, and operands left by the failed text would show up
      // in the next result.
      SetPendingInterrupt(0);
      ClearStack(g_operandStack);
      return "error";
    }
    return TakeOperandText();
  }
};

// Each row goes straight to PageScaleFactor without making a device. In the row wider than the
// turned medium, 612 by 792 is turned to 792 by 612; 792/1224 (about 0.65) is below 612/792 (about
// 0.77) and wins.
TEST_F(PageDeviceTest, TheScaleThatFitsTheRequestOnItsMedium) {
  struct Row {
    const char* name;
    const char* dict;
    float factor;
  } rows[] = {
      {"a turned medium fits", "<< /PageSize [792 612 612 792 false] /Policies << >> >>", 1.0f},
      {"a page inside its medium", "<< /PageSize [500 700 612 792 false] /Policies << >> >>", 1.0f},
      {"twice the medium", "<< /PageSize [1224 1584 612 792 false] /Policies << >> >>", 0.5f},
      {"wider than the turned medium", "<< /PageSize [1224 792 612 792 false] /Policies << >> >>", 792.0f / 1224.0f},
      {"the exact flag", "<< /PageSize [1224 1584 612 792 true] /Policies << >> >>", 1.0f},
      {"policy 5", "<< /PageSize [1224 1584 612 792 false] /Policies << /PageSize 5 >> >>", 1.0f},
      {"policy 6 through PolicyNotFound",
       "<< /PageSize [1224 1584 612 792 false] /Policies << /PolicyNotFound 6 >> >>", 1.0f},
      {"a roll's slot is the medium",
       "<< /PageSize [1224 1584 612 792 false] /RollFedMedia true /InSlot 0"
       " /InputAttributes << 0 << /PageSize [612 3000] >> >> /Policies << >> >>",
       0.5f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_FLOAT_EQ(PageScaleFactor(ODMDictFromText(r.dict)), r.factor);
  }
  // A missing Policies is fatal before PageSize is even looked at.
  EXPECT_GE(FatalIdOf([] { PageScaleFactor(ODMDictFromText("<< /PageSize [1224 1584 612 792 false] >>")); }), 0)
      << "no Policies";
}

// Follows the sheet counter through its parity, since firstside itself never changes it.
TEST_F(PageDeviceTest, FirstSideAlternatesOnADuplexDevice) {
  ASSERT_EQ(Run("<< >> setpagedevice statusdict /firstside get exec"), "true");
  PageDeviceRecord* r = CurrentPageDeviceStatics()->current;
  ASSERT_NE(r, nullptr);
  // Changed in the live record's dictionary, because FirstSideOperator looks Duplex up there at
  // each call.
  ODMDictReplace(r->dict, TestAtom("Duplex"), ODMBooleanValue(true));
  // The counter behind the rows runs 0, 1, 2, 3, 3, 4: showpage and copypage output a sheet,
  // erasepage does not.
  struct Row {
    const char* then;
    const char* sides;
  } rows[] = {
      {"", "true"},           {"showpage", "false"}, {"showpage", "true"},
      {"copypage", "false"},  {"erasepage", "false"}, {"showpage", "true"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.then);
    EXPECT_EQ(Run((std::string(row.then) + " statusdict /firstside get exec").c_str()), row.sides);
  }
  // The next showpage brings the counter to 5, an odd number, so only the Duplex test can make the
  // answer true.
  ODMDictReplace(r->dict, TestAtom("Duplex"), ODMBooleanValue(false));
  EXPECT_EQ(Run("showpage statusdict /firstside get exec"), "true") << "simplex: every sheet is a front";
  // A new record becomes current, which sets the counter to 0.
  ASSERT_EQ(Run("<< >> setpagedevice"), "");
  EXPECT_EQ(CurrentPageDeviceStatics()->sheetSide, 0) << "a new page device counts from 0";
  // nulldevice leaves the record current in the statics, so grestore finds the same one and keeps
  // the count of 1.
  ASSERT_EQ(Run("showpage gsave nulldevice grestore"), "");
  EXPECT_EQ(CurrentPageDeviceStatics()->sheetSide, 1) << "the same page device back counts on";
}

// SetPageDevice persists a dictionary only at local save level 0. Run works outside every job's
// save and so reaches that level, unless the text makes a save of its own.
TEST_F(PageDeviceTest, OnlyASetPageDeviceOutsideEverySaveIsKept) {
  const char* kept = "3009292024 internaldict /$pgdevicedict get /persistDicts get";
  EXPECT_EQ(Run((std::string(kept) + " length").c_str()), "0");
  ASSERT_EQ(Run("save << /PageSize [400 400] >> setpagedevice restore"), "");
  EXPECT_EQ(Run((std::string(kept) + " length").c_str()), "0") << "inside a save";
  ASSERT_EQ(Run("<< /PageSize [500 500] >> setpagedevice"), "");
  // forall pushes key and value; the procedure turns the value into its PageSize and leaves the
  // key, the output device's name, below it.
  EXPECT_EQ(Run((std::string(kept) + " { /PageSize get } forall").c_str()), "/Printer [500 500]");
  // The entry must be in global VM, because the dictionary that keeps it is global.
  EXPECT_EQ(Run((std::string(kept) + " /Printer get gcheck").c_str()), "true");
  // The jobs that follow start from it.
  EXPECT_EQ(RunHostJob(&host, "currentpagedevice /PageSize get ==").output, "[500.0 500.0]\n");
}

// grestore brings back a record that was installed before, which is the path through
// RunReactivationName. The final count shows whether that path or EndPage left an operand behind.
TEST_F(PageDeviceTest, APageDeviceActiveAgainIsToldToTheOutputDevice) {
  EXPECT_EQ(RunHostJob(&host,
                       "gsave << /PageSize [500 500] >> setpagedevice currentpagedevice /PageSize get == grestore "
                       "currentpagedevice /PageSize get == count ==")
                .output,
            "[500 500]\n[612.0 792.0]\n0\n")
      << "nothing is left on the operand stack when it comes back";
}

// A null answer makes MakeDevice free its record and raise limitcheck.
DeviceRecord* NoDevice(uint32_t) { return nullptr; }
DeviceRecord* PrinterDevice(uint32_t request) { return MakePrinterPageDevice(request, nullptr); }

// The maker is exchanged while the interpreter runs. The job fails while the default page device
// is being installed, so none of its own text prints anything.
TEST_F(PageDeviceTest, AMakerWithoutADeviceIsALimitcheckAndKeepsNothing) {
  InitPageDeviceHost(NoDevice);
  HostJob job = RunHostJob(&host, "currentpagedevice length == {<< /PageSize [500 500] >> setpagedevice} stopped ==");
  EXPECT_EQ(job.result, 0);
  EXPECT_EQ(job.output, "%%[ Error: limitcheck; OffendingCommand: .installdefaultpagedevice ]%%\n");
  // With a working maker back, the next job gets its default page device, so the failure left no
  // state that blocks later jobs.
  InitPageDeviceHost(PrinterDevice);
  EXPECT_EQ(RunHostJob(&host, "currentpagedevice /PageSize get ==").output, "[612.0 792.0]\n");
}

}  // namespace
