#include "interp/pdfdevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
  return 7;
}
int32_t Comment(PDFDevice*, StreamRecord*, int32_t second) {
  g_log.push_back("dsc " + std::string(1, static_cast<char>(second)));
  return 1;
}

struct Fixture : ::testing::Test {
  void SetUp() override {
    g_log.clear();
    g_pdfDeviceClass = nullptr;
    g_currentPDFDevice = nullptr;
  }
  void TearDown() override {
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
  PDFDeviceProcs procs{};
  PDFDevice dev{&procs};
  g_currentPDFDevice = &dev;
  PDFErasePage();               // slot missing
  PDFDevice bare{nullptr};
  g_currentPDFDevice = &bare;
  PDFErasePage();               // table missing
  EXPECT_EQ(PDFClassIsActive(), 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"active"}));
}

TEST_F(PDFDeviceTest, PresentSlotsAreCalledWithTheCurrentDevice) {
  PDFDeviceClass cls{};
  cls.SelectPDFDevice = Select;
  cls.DestroyPDFDevice = Destroy;
  g_pdfDeviceClass = &cls;
  PDFDeviceProcs procs{};
  procs.PDFErasePage = Erase;
  procs.PDFOutputPage = Output;
  procs.PDFDSCComment = Comment;
  PDFDevice dev{&procs};
  g_currentPDFDevice = &dev;
  PDFClassSelect(nullptr);
  PDFErasePage();
  EXPECT_EQ(PDFOutputPage(nullptr, 1, 3), 7);
  EXPECT_TRUE(PDFWantsDSCComments());
  EXPECT_EQ(PDFDSCComment(nullptr, '%'), 1);
  PDFClassDestroy(&dev);
  EXPECT_EQ(g_log, (std::vector<std::string>{"select", "erase", "output 1 3", "dsc %", "destroy"}));
}

}  // namespace
