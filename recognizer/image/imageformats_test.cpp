#include "recognizer/image/imageformats.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/image/imagetests.h"

namespace {

using Strings = std::vector<std::string>;

// The array's strings up to its end (the readable one ends with a pair of nulls).
Strings Texts(char** array, bool pairsOfNulls) {
  Strings out;
  for (size_t i = 0; array[i]; ++i) out.push_back(array[i]);
  if (pairsOfNulls) {
    EXPECT_EQ(array[out.size() + 1], nullptr);
  }
  return out;
}

class FormatListTest : public PageImageTest {
 protected:
  // A plug-in copied into the test's plugins folder.
  void AddPlugin(const std::string& built, const std::string& name) {
    ASSERT_TRUE(Sh("cp " + Quote(BuildDir() + "/" + built) + " " + Quote(At("plugins/" + name))));
  }
  Strings Readable() {
    char** array = nullptr;
    EXPECT_EQ(GetImportFormatList(&array), kStatusOk);
    return array ? Texts(array, true) : Strings();
  }
  Strings Writable() {
    char** array = nullptr;
    EXPECT_EQ(GetExportFormatList(&array), kStatusOk);
    return array ? Texts(array, false) : Strings();
  }
};

TEST_F(FormatListTest, WithoutPluginsOnlyTiff) {
  EXPECT_EQ(Readable(), (Strings{"All Formats", "*.tif;", "TIFF File", "*.tif;"}));
  EXPECT_EQ(Writable(), (Strings{"TIFF File", "*.tif;"}));
  // A missing plugins folder is no plug-in either.
  SetImagePluginsFolder(At("nowhere").c_str());
  EXPECT_EQ(BuildImageFormatLists(), kStatusOk);
  EXPECT_EQ(Readable(), (Strings{"All Formats", "*.tif;", "TIFF File", "*.tif;"}));
}

// png.8bi adds "PNG File"; files that are no plug-ins of ours are skipped.
TEST_F(FormatListTest, PngPluginAndOtherFilesSkipped) {
  AddPlugin("plugins/png.8bi", "png.8bi");
  home_.Write("plugins/notes.8bi", "not a module at all\n");
  AddPlugin("plugins/png.8bi", "png.8bi.txt");  // not *.8bi
  // A shared object without our table, and one of another ABI version.
  // ldconfig is in sbin, which a user's PATH may lack.
  ASSERT_TRUE(Sh("cp \"$(PATH=\"$PATH:/usr/sbin:/sbin\" ldconfig -p | sed -n 's/.*libz.so.1 (libc6,x86-64) => //p' | head -1)\" " +
                 Quote(At("plugins/zlib.8bi"))));
  AddPlugin("tests/plugins/badabi.8bi", "badabi.8bi");
  ASSERT_EQ(BuildImageFormatLists(), kStatusOk);
  EXPECT_EQ(Readable(), (Strings{"All Formats", "*.png;*.tif;", "PNG File (*.png;)", "*.png;", "TIFF File", "*.tif;"}));
  EXPECT_EQ(Writable(), (Strings{"PNG File", "*.png;", "TIFF File", "*.tif;"}));
  // Format numbers count in name order.
  ImageFormatEntry* e = FindReadableFormat("x", 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->module), At("plugins/png.8bi"));
  EXPECT_TRUE(IsBuiltInFormat(FindReadableFormat("x", 1)));
  EXPECT_EQ(FindReadableFormat("x", 2), nullptr);
  EXPECT_EQ(FindReadableFormat("page.PNG", -1), e);
  EXPECT_TRUE(IsBuiltInFormat(FindWritableFormat("page.tif", -1)));
  EXPECT_EQ(FindWritableFormat("page.png", -1)->title, std::string("PNG File"));
}

// Titles and extension lists from the resources, the resources read until
// the first missing one, a resource without extensions ignored, names sorted.
TEST_F(FormatListTest, ResourcesOfAPlugin) {
  AddPlugin("tests/plugins/fake.8bi", "fake.8bi");
  AddPlugin("plugins/png.8bi", "png.8bi");
  ASSERT_EQ(BuildImageFormatLists(), kStatusOk);
  EXPECT_EQ(Readable(), (Strings{"All Formats", "*.pcx;*.pcc;*.aaa;*.bbb;*.ccc;*.ddd;*.eee;*.png;*.tif;",
                                 "Fake Pictures (*.pcx;*.pcc;)", "*.pcx;*.pcc;",
                                 "Many Extensions (*.aaa;*.bbb;*.ccc;*.ddd;*.eee;)", "*.aaa;*.bbb;*.ccc;*.ddd;*.eee;",
                                 "PNG File (*.png;)", "*.png;", "TIFF File", "*.tif;"}));
  EXPECT_EQ(Writable(), (Strings{"Fake Pictures", "*.pcx;*.pcc;", "PNG File", "*.png;", "TIFF File", "*.tif;"}));
  EXPECT_EQ(SelectReadFormat("scan.pcc", -1), 1);
  EXPECT_EQ(SelectReadFormat("scan.unr", -1), 0);
}

TEST_F(FormatListTest, FindByExtensionOrIndex) {
  ASSERT_EQ(BuildImageFormatLists(), kStatusOk);
  kwKeyedList& list = ImageFormatGlobals().readable;
  struct Case {
    const char* path;
    int16_t index;
    bool found;
  } cases[] = {
      {"a.tif", -1, true},      {"a.TIF", -1, true},         {"a.tiff", -1, true},  {"dir.png/a.qsi", -1, true},
      {"noextension", -1, true}, {"folder.tif/none", -1, true}, {"a.ti", -1, false}, {"a.png", -1, false},
      {"a.png", 0, true},       {"a.png", 1, false},         {"a.tif", -2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindImageFormat(c.path, c.index, list.GetHead(), list.GetCount()) != nullptr, c.found) << c.path;
}

// The lists of another process are left alone and not shown.
TEST_F(FormatListTest, EntriesOfOtherProcesses) {
  ASSERT_EQ(BuildImageFormatLists(), kStatusOk);
  kwKeyedList& list = ImageFormatGlobals().readable;
  static ImageFormatEntry foreign = {"/elsewhere/other.8bi", "*.oth;", "Another (*.oth;)"};
  ASSERT_TRUE(list.AddSorted(getpid() + 100000, "Another", &foreign));
  ASSERT_EQ(BuildImageFormatLists(), kStatusOk);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(Readable(), (Strings{"All Formats", "*.tif;", "TIFF File", "*.tif;"}));
  EXPECT_TRUE(IsBuiltInFormat(FindReadableFormat("a.oth", 0)));
  EXPECT_EQ(FreeImageFormatLists(), kStatusOk);
  ASSERT_EQ(list.GetCount(), 1);
  list.Remove(list.GetHead(), true);
}

// The plugins folder from the setting when no test chose one.
TEST_F(FormatListTest, PluginsFolderSetting) {
  SetImagePluginsFolder("");
  EXPECT_EQ(std::string(ImagePluginsFolder()), std::string(GetPluginsFolder(false)));
  home_.Write("config/quorinth/scrivserve.conf", "[ScrivServe]\nPluginsFolder=" + At("plugins") + "\n");
  EXPECT_EQ(std::string(ImagePluginsFolder()), At("plugins"));
  AddPlugin("plugins/png.8bi", "png.8bi");
  ASSERT_EQ(BuildImageFormatLists(), kStatusOk);
  EXPECT_EQ(Readable().size(), 6u);
}

// The file-kind tables get the readable formats (kind 1), the writable ones
// without "pdf" (kind 2) and those of "tif" or "pcx" (kind 13).
TEST_F(FormatListTest, FileKindRows) {
  AddPlugin("plugins/png.8bi", "png.8bi");
  AddPlugin("tests/plugins/fake.8bi", "fake.8bi");
  RegisterImageFormatKindRows();
  ASSERT_EQ(BuildFileTables(), kStatusOk);
  ASSERT_EQ(FillFileKindTable(), kStatusOk);
  auto rows = [](int16_t kind) {
    std::vector<std::string> out;
    for (int16_t i = 0; i < GetFileTableCount(kind); ++i)
      out.push_back(std::string(GetFileTableText(kind, i)) + "|" + GetFileTableValueText(kind, i) + "|" +
                    std::to_string(GetFileTableValue(kind, i)));
    return out;
  };
  EXPECT_EQ(rows(1), (std::vector<std::string>{"pcx|All Formats|0", "pcx|Fake Pictures (*.pcx;*.pcc;)|1",
                                               "aaa|Many Extensions (*.aaa;*.bbb;*.ccc;*.ddd;*.eee;)|2",
                                               "png|PNG File (*.png;)|3", "tif|TIFF File|4"}));
  EXPECT_EQ(rows(2), (std::vector<std::string>{"pcx|Fake Pictures|0", "png|PNG File|1", "tif|TIFF File|2"}));
  EXPECT_EQ(rows(13), (std::vector<std::string>{"pcx|Fake Pictures|0", "tif|TIFF File|2"}));
  EXPECT_EQ(rows(0), (std::vector<std::string>{"qsi||-1"}));
}

}  // namespace
