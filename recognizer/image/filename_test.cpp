#include "recognizer/image/filename.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/object.h"
#include "recognizer/testks/memstream.h"
#include "recognizer/testks/recenv.h"

namespace {

constexpr int32_t kImageKind = 1;

class FileNameTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    // The fixed rows only: the image kind gets this test's own rows, not the format lists'.
    SetFileKindFormatRows(nullptr);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
    ASSERT_EQ(AddFileTableEntry(kImageKind, "*.bmp;", "Bitmap", -1), kStatusOk);
    ASSERT_EQ(AddFileTableEntry(kImageKind, "*.tif;", "TIFF", -1), kStatusOk);
    dir_ = home_.At("DIR");
    home_.MakeFolder("DIR");
  }
  std::string dir_;
};

bool Opens(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

TEST_F(FileNameTest, APathGivesFolderStemBaseSequenceAndKind) {
  home_.Write("DIR/Page12.TIF", "II*\0");
  kwFileSpec fileName((dir_ + "/Page12.TIF").c_str());
  EXPECT_EQ(std::string(fileName.GetFolder()), dir_);
  // The stem keeps its case, so that the composed path names the file on disk.
  EXPECT_STREQ(fileName.GetStem(), "Page12");
  EXPECT_STREQ(fileName.GetBase(), "Page");
  EXPECT_EQ(fileName.GetSequence(), 12);
  EXPECT_EQ(fileName.GetKind(), kImageKind);
  EXPECT_EQ(fileName.GetNumber(), 1);
  EXPECT_EQ(std::string(fileName.GetPath()), dir_ + "/Page12.TIF");
  EXPECT_TRUE(Opens(fileName.GetPath()));
  EXPECT_TRUE(fileName.Exists());
  EXPECT_STREQ(fileName.GetNameExt(), "Page12.TIF");
  // The table's extension from the moment the kind is set.
  fileName.SetKind(kImageKind, 0);
  EXPECT_EQ(std::string(fileName.GetPath()), dir_ + "/Page12.bmp");
  EXPECT_FALSE(fileName.Exists());

  struct Case {
    const char* name;
    const char* stem;
    const char* base;
    int16_t sequence;
    int32_t kind;
  } cases[] = {
      {"2024.tif", "2024", "", -1, kImageKind},
      {"scan.tif", "scan", "", -1, kImageKind},
      {"a7b03.qsd", "a7b03", "a7b", 3, 4},
      {"notes", "notes", "", -1, -1},
      {"page3.xyz", "page3", "page", 3, -1},
      {".hidden", ".hidden", "", -1, -1},
  };
  for (const Case& c : cases) {
    kwFileSpec s((dir_ + "/" + c.name).c_str());
    EXPECT_STREQ(s.GetStem(), c.stem) << c.name;
    EXPECT_STREQ(s.GetBase(), c.base) << c.name;
    EXPECT_EQ(s.GetSequence(), c.sequence) << c.name;
    EXPECT_EQ(s.GetKind(), c.kind) << c.name;
    if (c.kind == -1) {
      EXPECT_STREQ(s.GetPath(), "") << c.name;
      EXPECT_STREQ(s.GetNameExt(), "") << c.name;
      EXPECT_FALSE(s.Exists()) << c.name;
    }
    // A file's name keeps what no table knows, as it was given.
    kwFileSpec file;
    ASSERT_EQ(file.SetFromFilePath((dir_ + "/" + c.name).c_str()), kStatusOk);
    EXPECT_EQ(file.GetKind(), c.kind) << c.name;
    EXPECT_STREQ(file.GetStem(), c.stem) << c.name;
    EXPECT_EQ(std::string(file.GetPath()), dir_ + "/" + (c.kind == -1 ? c.name : s.GetNameExt())) << c.name;
  }
  // A page image named so is found by its name, also after the stored form
  // is read back, and a kind set later takes the table's extension.
  home_.Write("DIR/Scan.TIFF", "II*\0");
  home_.Write("DIR/scan", "II*\0");
  for (const char* name : {"Scan.TIFF", "scan"}) {
    kwFileSpec given;
    ASSERT_EQ(given.SetFromFilePath((dir_ + "/" + name).c_str()), kStatusOk);
    EXPECT_TRUE(given.Exists()) << name;
    kwFileSpec copied(given);
    EXPECT_EQ(std::string(copied.GetPath()), dir_ + "/" + name);
    copied.SetKind(kImageKind, 0);
    EXPECT_EQ(std::string(copied.GetNameExt()), std::string(name).substr(0, 4) + "." + copied.GetExtension(kImageKind, 0));
  }
  // A stem of its own after a path: base and sequence follow it.
  fileName.SetStem("Cover");
  EXPECT_EQ(fileName.GetSequence(), -1);
  EXPECT_STREQ(fileName.GetBase(), "");
  // Tables are searched in order, a preferred one first (table 3 holds the output formats already).
  int16_t before = GetFileTableCount(3);
  ASSERT_EQ(AddFileTableEntry(3, "*.tif;", "TIFF output", -1), kStatusOk);
  kwFileSpec out;
  ASSERT_EQ(out.SetFromPath((dir_ + "/x.tif").c_str(), -1), kStatusOk);
  EXPECT_EQ(out.GetKind(), kImageKind);
  ASSERT_EQ(out.SetFromPath((dir_ + "/x.tif").c_str(), 3), kStatusOk);
  EXPECT_EQ(out.GetKind(), 3);
  EXPECT_EQ(out.GetNumber(), before);
}

TEST_F(FileNameTest, PathsAreMadeAbsoluteByTheirText) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  kwFileSpec relative("sub/./deeper/../Page1.tif");
  EXPECT_EQ(std::string(relative.GetFolder()), std::string(cwd) + "/sub");
  EXPECT_EQ(std::string(relative.GetPath()), std::string(cwd) + "/sub/Page1.tif");
  // A link is not followed: ".." leaves the link's own folder.
  home_.MakeFolder("real/inner");
  ASSERT_EQ(symlink(home_.At("real/inner").c_str(), home_.At("link").c_str()), 0);
  kwFileSpec linked((home_.At("link") + "/../DIR//Page2.tif").c_str());
  EXPECT_EQ(std::string(linked.GetFolder()), dir_);
  kwFileSpec root("/../P.tif");
  EXPECT_STREQ(root.GetFolder(), "/");
  EXPECT_STREQ(root.GetPath(), "/P.tif");
  // Too long: refused, the name as it was.
  std::string longPath = dir_ + "/" + std::string(4100, 'a') + ".tif";
  EXPECT_EQ(linked.SetFromPath(longPath.c_str(), -1), kStatusWrongObject);
  EXPECT_STREQ(linked.GetStem(), "Page2");
}

TEST_F(FileNameTest, PartsFoldersAndCopies) {
  kwFileSpec none;
  EXPECT_EQ(std::string(none.GetFolder()), std::string(GetModuleFolderText()));
  EXPECT_EQ(none.GetKind(), -1);
  EXPECT_EQ(none.GetSequence(), -1);
  EXPECT_STREQ(none.GetPath(), "");
  kwFileSpec parts("Job7", 4, 0, (dir_ + "/").c_str());
  EXPECT_EQ(std::string(parts.GetPath()), dir_ + "/Job7.qsd");
  EXPECT_EQ(parts.GetSequence(), 7);
  parts.SetFolder("/Mixed/Case/");
  EXPECT_STREQ(parts.GetFolder(), "/Mixed/Case");
  kwFileSpec copy(parts);
  EXPECT_STREQ(copy.GetPath(), "/Mixed/Case/Job7.qsd");
  EXPECT_STREQ(copy.GetBase(), "Job");
  const ObjectState& counts = ObjectGlobals();
  int32_t live = counts.created[kCountFileSpec] - counts.destroyed[kCountFileSpec];
  EXPECT_EQ(live, 3);
  kwFileSpec* made = new kwFileSpec(copy);
  EXPECT_EQ(counts.created[kCountFileSpec] - counts.destroyed[kCountFileSpec], live + 1);
  delete made;
  EXPECT_EQ(counts.created[kCountFileSpec] - counts.destroyed[kCountFileSpec], live);

  // The stored form is the full path, as given on disk.
  home_.Write("DIR/Page12.TIF", "II*\0");
  kwFileSpec page((dir_ + "/Page12.TIF").c_str());
  MemoryStream stream;
  ASSERT_EQ(page.WriteTo(stream), kStatusOk);
  EXPECT_EQ(stream.bytes.substr(2), dir_ + "/Page12.TIF");
  size_t stored = static_cast<uint8_t>(stream.bytes[0]) | (static_cast<uint8_t>(stream.bytes[1]) << 8);
  EXPECT_EQ(stored, stream.bytes.size() - 2);
  kwFileSpec back;
  ASSERT_EQ(back.ReadFrom(stream), kStatusOk);
  EXPECT_TRUE(back.Exists());
  EXPECT_EQ(back.GetSequence(), 12);
  // The stored string's own checks: a length above 2047 or a short text
  // leaves the name as it was.
  for (std::string bytes : {std::string("\xff\x7f", 2) + "x", std::string("\x00\x08", 2) + std::string(2048, 'a'),
                            std::string("\x09\x00/a/b", 6)}) {
    MemoryStream bad;
    bad.bytes = bytes;
    EXPECT_NE(back.ReadFrom(bad), kStatusOk);
    EXPECT_STREQ(back.GetStem(), "Page12");
    EXPECT_TRUE(back.Exists());
  }
  MemoryStream big;
  big.bytes = std::string("\x00\x08", 2) + std::string(2048, 'a');
  EXPECT_EQ(back.ReadFrom(big), kStatusLimit);
  // A path the stored form cannot hold is not written.
  std::string deep = dir_;
  while (deep.size() < 2100) deep += "/folder";
  kwFileSpec tooLong((deep + "/x.tif").c_str());
  ASSERT_GT(std::strlen(tooLong.GetPath()), 2047u);
  MemoryStream refused;
  EXPECT_EQ(tooLong.WriteTo(refused), kStatusLimit);
  EXPECT_TRUE(refused.bytes.empty());
  // An empty stored path: no stem, no kind.
  MemoryStream empty;
  empty.bytes = std::string("\x00\x00", 2);
  ASSERT_EQ(back.ReadFrom(empty), kStatusOk);
  EXPECT_EQ(back.GetKind(), -1);
  EXPECT_STREQ(back.GetStem(), "");
  // A page image's name that no table knows goes and comes back as it was.
  home_.Write("DIR/scan.jpeg", "\xff\xd8\xff");
  kwFileSpec photo;
  ASSERT_EQ(photo.SetFromFilePath((dir_ + "/scan.jpeg").c_str()), kStatusOk);
  MemoryStream named;
  ASSERT_EQ(photo.WriteTo(named), kStatusOk);
  ASSERT_EQ(back.ReadFrom(named), kStatusOk);
  EXPECT_EQ(std::string(back.GetPath()), dir_ + "/scan.jpeg");
  EXPECT_TRUE(back.Exists());
}

TEST_F(FileNameTest, DeletingAndBackingUp) {
  kwFileSpec missing((dir_ + "/gone.tif").c_str());
  EXPECT_EQ(missing.DeleteFile(true), kStatusOk);
  home_.Write("DIR/Scan3.tif", "data");
  kwFileSpec scan((dir_ + "/Scan3.tif").c_str());
  ASSERT_EQ(scan.CopyToSibling(), kStatusOk);
  EXPECT_EQ(home_.Read("DIR/Scan3.bak"), "data");
  ASSERT_EQ(scan.DeleteFile(true), kStatusOk);
  EXPECT_FALSE(home_.Exists("DIR/Scan3.tif"));
  EXPECT_EQ(home_.Read("DIR/Scan3.bak"), "data");
  // A folder of that name cannot be unlinked: 9057, recorded.
  home_.MakeFolder("DIR/Held.tif");
  kwFileSpec held((dir_ + "/Held.tif").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(held.DeleteFile(false), kStatusDeleteFailed);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no message unless asked";
  EXPECT_EQ(StatusGlobals().errorCode, kStatusDeleteFailed);
  EXPECT_TRUE(home_.Exists("DIR/Held.tif"));
  // Asked: a warning that names the file (without its folder) as not deleted.
  testing::internal::CaptureStderr();
  EXPECT_EQ(held.DeleteFile(true), kStatusDeleteFailed);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Held.tif could not be deleted."), std::string::npos) << said;
  EXPECT_EQ(said.find(dir_), std::string::npos) << said;
}

}  // namespace
