// Tests of the fonts kept from earlier jobs: finds bracketed as findresource brackets them, over PDF jobs of one interpreter run.
#include "pdfout/fonts/keptfonts.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/access.h"
#include "interp/fonts/selectfont.h"
#include "interp/names.h"
#include "interp/resops.h"
#include "interp/startup.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/joblife.h"
#include "pdfout/fonts/fontresources.h"
#include "tests/hostinterp.h"
#include "tests/tempdir.h"

namespace {

// A Type 3 font of one box glyph defined in global VM under the name.
std::string GlobalType3Font(const std::string& name) {
  return "true setglobal /" + name +
         " 8 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def"
         " /Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for dup 65 /A put def"
         " /BuildChar { pop pop 1000 0 0 0 1000 1000 setcachedevice 0 0 1000 1000 rectfill } bind def"
         " currentdict end definefont pop false setglobal\n";
}

class KeptFonts : public ::testing::Test {
 protected:
  FakeHost host;
  TempFolder folder;
  const char* folders[1] = {nullptr};
  DirectoryList list{1, folders};
  void SetUp() override {
    InitHostInterpreterConfig(&host);
    folders[0] = folder.path.c_str();
    host.config.directoryList = &list;
    host.config.attachArgument = const_cast<char*>("Quorinth Vapriller 3.0 for Linux");
    host.config.callbacks.attach = AttachPDFOutput;
    ASSERT_TRUE(StartHostInterpreter(&host));
  }
  void TearDown() override {
    StopInterpreter();
    ForgetHostInterpreter();
  }
  void Run(const std::string& text) {
    HostJob job = RunHostJob(&host, text);
    EXPECT_EQ(job.result, 1) << text << job.output;
  }
  PSObject Font(const char* name) {
    PSObject font = MakeNull();
    DictFind(GlobalFontDirectoryObject(), LiteralNameFromText(name), &font);
    return font;
  }
  int32_t IndexOf(const char* name) {
    PDFResource* r = FindFontResource(Font(name), 0);
    return r ? r->index : -1;
  }
};

// A find that loads a font with another before it keeps both registrations;
// a later job's find of the font runs them again, in their order, after
// what that job registered itself, and a second find runs nothing more.
TEST_F(KeptFonts, ALaterFindRegistersWhatTheLoadingRegisteredInItsOrder) {
  StartPDFJob(folder.At("one.pdf").c_str());
  int32_t mark = BeginFontFind();
  Run(GlobalType3Font("First") + GlobalType3Font("Second"));
  EndFontFind(mark, Font("Second"));
  EXPECT_EQ(KeptFontCount(), 1);
  EXPECT_LT(IndexOf("First"), IndexOf("Second"));
  EndPDFJobOnError();

  StartPDFJob(folder.At("two.pdf").c_str());
  EXPECT_FALSE(FontRegisteredInJob(Font("Second")));
  Run(GlobalType3Font("Other"));
  EndFontFind(BeginFontFind(), Font("Second"));
  EXPECT_TRUE(FontRegisteredInJob(Font("First")));
  EXPECT_TRUE(FontRegisteredInJob(Font("Second")));
  EXPECT_LT(IndexOf("Other"), IndexOf("First"));
  EXPECT_LT(IndexOf("First"), IndexOf("Second"));
  int32_t second = IndexOf("Second");
  EndFontFind(BeginFontFind(), Font("Second"));
  EXPECT_EQ(IndexOf("Second"), second);
  EXPECT_EQ(KeptFontCount(), 1);
  EndPDFJobOnError();
}

// Text shown with a kept font that no find reached registers what its
// loading did all the same; a find that defines nothing keeps nothing.
TEST_F(KeptFonts, TheFirstUseOfAKeptFontRegistersItsLoadingToo) {
  StartPDFJob(folder.At("one.pdf").c_str());
  int32_t mark = BeginFontFind();
  Run(GlobalType3Font("Base") + GlobalType3Font("Shown"));
  EndFontFind(mark, Font("Shown"));
  EndFontFind(BeginFontFind(), Font("Base"));
  EXPECT_EQ(KeptFontCount(), 1);
  EndPDFJobOnError();

  StartPDFJob(folder.At("two.pdf").c_str());
  EXPECT_GT(IndexOf("Shown"), 0);
  EXPECT_TRUE(FontRegisteredInJob(Font("Base")));
  EXPECT_LT(IndexOf("Base"), IndexOf("Shown"));
  EndPDFJobOnError();
}

}  // namespace
