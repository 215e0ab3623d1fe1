/*
 * Checks that the calls into the PDF device class table and the current PDF device do nothing when
 * the table, the device or a slot is missing, and otherwise reach the installed function. The stub
 * functions append to one shared log, and both tests compare that log with the calls they expect,
 * in order. The fixture resets the log and both global pointers before each test, because the
 * tests point those globals at their own locals.
 */
#include "interp/pdfdevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace QUOR_UNITY_ID {

std::vector<std::string> g_log;

int32_t IsActive() {
  g_log.push_back("active");
  return 1;
}
void Select(DeviceRecord*) { g_log.push_back("select"); }
void Destroy(PDFDevice*) { g_log.push_back("destroy"); }
void Erase(PDFDevice*) { g_log.push_back("erase"); }
int32_t Output(PDFDevice*, DeviceRecord*, int32_t copypage, int32_t copies) {
  g_log.push_back("output " + std::to_string(copypage) + " " + std::to_string(copies));
  // Differs from the 0 answered without a device, so the test can see that the slot's own result
  // is passed back.
  return 7;
}
int32_t Comment(PDFDevice*, StreamRecord*, int32_t second) {
  g_log.push_back("dsc " + std::string(1, static_cast<char>(second)));
  return 1;
}

// A PDF device as the output makes one: its procedures first.
struct FakePDF {
  PDFDeviceProcs procs{};
  // The cast relies on procs being the first member: the address of the fake is then also the
  // address of its procedures.
  PDFDevice* device() { return reinterpret_cast<PDFDevice*>(this); }
};

struct Fixture : ::testing::Test {
  void SetUp() override {
    g_log.clear();
    g_pdfDeviceClass = nullptr;
    g_currentPDFDevice = nullptr;
  }
  void TearDown() override {
    // The pointers refer to locals of the test body, which no longer exist here.
    g_pdfDeviceClass = nullptr;
    g_currentPDFDevice = nullptr;
  }
};

using PDFDeviceTest = Fixture;

TEST_F(PDFDeviceTest, NothingIsCalledWithoutTableDeviceOrSlot) {
  EXPECT_EQ(PDFClassIsActive(), 0);
  PDFClassSelect(nullptr);
  EXPECT_EQ(PDFClassCreatePageDevice(nullptr), nullptr);
  PDFErasePage();
  EXPECT_EQ(PDFOutputPage(nullptr, 0, 1), 0);
  EXPECT_FALSE(PDFWantsDSCComments());

  PDFDeviceClass cls{};
  cls.PDFDeviceIsActive = IsActive;
  g_pdfDeviceClass = &cls;
  PDFClassSelect(nullptr);      // slot missing
  PDFClassDestroy(nullptr);     // no device
  FakePDF dev;
  g_currentPDFDevice = dev.device();
  PDFErasePage();               // slot missing
  EXPECT_EQ(PDFSuppressMarks(), dev.device());
  EXPECT_EQ(PDFClassIsActive(), 1);
  // Only the one filled slot leaves an entry; the calls that met an empty slot or a null device
  // logged nothing.
  EXPECT_EQ(g_log, (std::vector<std::string>{"active"}));
}

TEST_F(PDFDeviceTest, PresentSlotsAreCalledWithTheCurrentDevice) {
  PDFDeviceClass cls{};
  cls.SelectPDFDevice = Select;
  cls.DestroyPDFDevice = Destroy;
  g_pdfDeviceClass = &cls;
  FakePDF dev;
  dev.procs.PDFErasePage = Erase;
  dev.procs.PDFOutputPage = Output;
  dev.procs.PDFDSCComment = Comment;
  g_currentPDFDevice = dev.device();
  PDFClassSelect(nullptr);
  PDFErasePage();
  EXPECT_EQ(PDFOutputPage(nullptr, 1, 3), 7);
  EXPECT_TRUE(PDFWantsDSCComments());
  EXPECT_EQ(PDFDSCComment(nullptr, '%'), 1);
  PDFClassDestroy(dev.device());
  EXPECT_EQ(g_log, (std::vector<std::string>{"select", "erase", "output 1 3", "dsc %", "destroy"}));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
