#include "recognizer/image/imagewriter.h"

#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageformats.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/framework/messageargs.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

uint64_t gFree = UINT64_MAX;
std::string gAskedAbout;
uint64_t FakeFree(const char* path) {
  gAskedAbout = path;
  return gFree;
}

// The names in a folder.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

bool IsTIFF(const std::string& bytes) { return bytes.rfind(std::string("II*\0", 4), 0) == 0; }

// The host tests' fake plug-in ("Fake Pictures", *.pcx;*.pcc;): it writes
// the selectors it was called with.
std::string FakePlugin() {
  const char* build = std::getenv("QUOR_BUILD_DIR");
  return std::string(build ? build : "build") + "/tests/plugins/fake.8bi";
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ImageWriterTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    gFree = UINT64_MAX;
    SetDiskFreeQuery(FakeFree);
    BStartup();
    home_.MakeFolder("out");
    // The writable list is the built-in one until a test adds a plug-in.
    home_.MakeFolder("plugins");
    SetImagePluginsFolder(home_.At("plugins").c_str());
  }
  void TearDown() override {
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
  BitmapHandle Make(int w, int h, int depth) {
    BitmapHandle handle = 0;
    EXPECT_EQ(BCreate(uint16_t(w), uint16_t(h), uint8_t(depth), &handle), kStatusOk);
    return handle;
  }
  kwInputImageRequest Request(BitmapHandle h, const std::string& name, bool append = false) {
    kwInputImageRequest r;
    std::snprintf(r.path, sizeof r.path, "%s", home_.At("out/" + name).c_str());
    r.bitmap = h;
    r.appendPage = append;
    return r;
  }
};

TEST_F(ImageWriterTest, FreeSpaceAllowsATenthMore) {
  gFree = 1000000;
  // 8 bits: 1100 x 1000 is 1,100,000 bytes; 52381 x 21 is 1,100,001.
  BitmapHandle fits = Make(1100, 1000, 8);
  kwInputImageRequest r = Request(fits, "fits.tif");
  EXPECT_EQ(WriteImageFile(r), kStatusOk);
  EXPECT_EQ(gAskedAbout, home_.At("out")) << "the target's folder is asked";
  EXPECT_TRUE(IsTIFF(home_.Read("out/fits.tif")));
  BitmapHandle over = Make(52381, 21, 8);
  r = Request(over, "over.tif");
  EXPECT_EQ(WriteImageFile(r), kStatusNoDiskRoom);
  EXPECT_EQ(Names(home_.At("out")), std::set<std::string>{"fits.tif"});
  // The same at 24 bits: 7 rows of 52381 pixels, 3 bytes each.
  BitmapHandle colour = Make(52381, 7, 24);
  r = Request(colour, "colour.tif");
  EXPECT_EQ(WriteImageFile(r), kStatusNoDiskRoom);
  gFree = 1000000 - 1;
  r = Request(fits, "fits.tif");
  EXPECT_EQ(WriteImageFile(r), kStatusNoDiskRoom);
  // Free space that cannot be told (all bits set) never limits.
  gFree = UINT64_MAX;
  r = Request(fits, "again.tif");
  EXPECT_EQ(WriteImageFile(r), kStatusOk);
}

TEST_F(ImageWriterTest, UnknownFormatTouchesNothing) {
  BitmapHandle h = Make(16, 16, 1);
  home_.Write("out/page.png", "old png bytes");
  for (bool append : {false, true}) {
    kwInputImageRequest r = Request(h, "page.png", append);
    EXPECT_EQ(WriteImageFile(r), kStatusWrongObject);
    r.formatNumber = 1;  // past the end of the list
    EXPECT_EQ(WriteImageFile(r), kStatusWrongObject);
  }
  EXPECT_EQ(home_.Read("out/page.png"), "old png bytes");
  EXPECT_EQ(Names(home_.At("out")), std::set<std::string>{"page.png"});
  // Format number 0 is the TIFF writer whatever the name says.
  kwInputImageRequest r = Request(h, "page.png");
  r.formatNumber = 0;
  EXPECT_EQ(WriteImageFile(r), kStatusOk);
  EXPECT_TRUE(IsTIFF(home_.Read("out/page.png")));
  // No bitmap, no file name.
  r = Request(0, "none.tif");
  EXPECT_EQ(WriteImageFile(r), kStatusWrongObject);
  r = Request(h, "x.tif");
  r.path[0] = 0;
  EXPECT_EQ(WriteImageFile(r), kStatusWrongObject);
  EXPECT_FALSE(home_.Exists("out/none.tif"));
}

// The writer's lookup is the writable list's: without plug-ins one TIFF
// entry, taken by the first three characters of the extension, "qsi" as
// "tif", a name without "." as the first entry, or by 0-based number.
TEST_F(ImageWriterTest, FormatLookupOnTheWritableList) {
  struct Case {
    const char* name;
    int16_t number;
    bool written;
  } cases[] = {{"a.tif", -1, true},       {"a.TIF", -1, true},      {"a.tiff", -1, true},
               {"a.qsi", -1, true},       {"a.QSI", -1, true},      {"noextension", -1, true},
               {"x.d/noextension", -1, true}, {"a.ti", -1, false}, {"a.png", -1, false},
               {"a.", -1, false},         {"a.tif.png", -1, false}, {"n.png", 0, true},
               {"b.tif", 1, false},       {"c.tif", -2, false}};
  home_.MakeFolder("out/x.d");
  BitmapHandle h = Make(9, 5, 1);
  for (const Case& c : cases) {
    kwInputImageRequest r = Request(h, c.name);
    r.formatNumber = c.number;
    EXPECT_EQ(WriteImageFile(r), c.written ? kStatusOk : kStatusWrongObject) << c.name << " " << c.number;
    EXPECT_EQ(home_.Exists("out/" + std::string(c.name)), c.written) << c.name;
    if (c.written) {
      EXPECT_TRUE(IsTIFF(home_.Read("out/" + std::string(c.name)))) << c.name;
    }
  }
}

TEST_F(ImageWriterTest, ReplacesUnderATemporaryNameKeepingTheMode) {
  BitmapHandle h = Make(30, 20, 8);
  home_.Write("out/page.tif", "old");
  chmod(home_.At("out/page.tif").c_str(), 0640);
  kwInputImageRequest r = Request(h, "page.tif");
  ASSERT_EQ(WriteImageFile(r), kStatusOk);
  EXPECT_TRUE(IsTIFF(home_.Read("out/page.tif")));
  struct stat st;
  ASSERT_EQ(stat(home_.At("out/page.tif").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(home_.At("out")), std::set<std::string>{"page.tif"});
  // A new file gets the mode the umask leaves.
  mode_t old = umask(027);
  r = Request(h, "new.tif");
  ASSERT_EQ(WriteImageFile(r), kStatusOk);
  umask(old);
  ASSERT_EQ(stat(home_.At("out/new.tif").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A folder that is not there: nothing can be made, 9094 with the path.
  r = Request(h, "missing/new.tif");
  EXPECT_EQ(WriteImageFile(r), kStatusFileNotWritable);
  EXPECT_STREQ(GetErrorMessageArg(0), r.path);
}

// A plug-in of the plugins folder writes its formats, under the temporary
// name too: the old file is replaced by another one, or left as it was.
TEST_F(ImageWriterTest, PluginsWriteUnderTheTemporaryNameToo) {
  ASSERT_EQ(std::system(("cp '" + FakePlugin() + "' '" + home_.At("plugins/fake.8bi") + "'").c_str()), 0);
  BitmapHandle h = Make(8, 8, 1);
  home_.Write("out/page.pcx", "old fake");
  ino_t old = InodeOf(home_.At("out/page.pcx"));
  kwInputImageRequest r = Request(h, "page.pcx");
  ASSERT_EQ(WriteImageFile(r), kStatusOk);
  std::string written = home_.Read("out/page.pcx");
  EXPECT_EQ(written.rfind("sel 5\n", 0), 0u) << written;
  EXPECT_NE(written.find("image mode=0 depth=1 planes=1 width=8 height=8"), std::string::npos) << written;
  EXPECT_NE(InodeOf(home_.At("out/page.pcx")), old) << "written in place";
  EXPECT_EQ(Names(home_.At("out")), std::set<std::string>{"page.pcx"});
  // A failing plug-in leaves the old file and no temporary one.
  home_.Write("out/page.pcx", "old fake");
  setenv("FAKE_PLUGIN_FAIL", "14", 1);
  EXPECT_EQ(WriteImageFile(r), kStatusFileFailed);
  unsetenv("FAKE_PLUGIN_FAIL");
  EXPECT_EQ(home_.Read("out/page.pcx"), "old fake");
  EXPECT_EQ(Names(home_.At("out")), std::set<std::string>{"page.pcx"});
  // Numbers count in name order, 0-based: "Fake Pictures", then "TIFF File".
  r = Request(h, "numbered.tif");
  r.formatNumber = 0;
  ASSERT_EQ(WriteImageFile(r), kStatusOk);
  EXPECT_EQ(home_.Read("out/numbered.tif").rfind("sel 5\n", 0), 0u);
  r = Request(h, "numbered.pcx");
  r.formatNumber = 1;
  ASSERT_EQ(WriteImageFile(r), kStatusOk);
  EXPECT_TRUE(IsTIFF(home_.Read("out/numbered.pcx")));
  // With the plug-in gone and the lists built again, .pcx has no writer.
  ASSERT_EQ(unlink(home_.At("plugins/fake.8bi").c_str()), 0);
  ASSERT_EQ(BuildImageFormatLists(), kStatusOk);
  r = Request(h, "again.pcx");
  EXPECT_EQ(WriteImageFile(r), kStatusWrongObject);
  EXPECT_FALSE(home_.Exists("out/again.pcx"));
}

// A page read from a file is found again by file and page only while the
// file is the one it was read from: once the file is written again, the
// next open reads the new file, whether the old page was released or is
// still held.
TEST_F(ImageWriterTest, AFileWrittenAgainIsReadAgain) {
  auto page = [&](uint8_t ink) {
    BitmapHandle h = Make(16, 4, 8);
    BSetXRes(h, 300);
    BSetYRes(h, 300);
    BLock(h, false);
    std::vector<uint8_t> row(16, ink);
    for (int y = 0; y < 4; ++y) BPutMaskedRow(h, y, row.data());
    BUnlock(h);
    return h;
  };
  auto firstValue = [](BitmapHandle h) {
    BLock(h, false);
    uint8_t v = BGetWindowRow(h, 0)[0];
    BUnlock(h);
    return v;
  };
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "the old page held" : "the old page released");
    BitmapHandle first = page(10), second = page(200);
    kwInputImageRequest w = Request(first, "again.tif");
    ASSERT_EQ(WriteImageFile(w), kStatusOk);
    kwInputImageRequest r = Request(0, "again.tif");
    ASSERT_EQ(OpenInputImage(r), kStatusOk);
    EXPECT_EQ(firstValue(r.bitmap), 10);
    BitmapHandle old = r.bitmap;
    if (!held) BFree(old);
    // Unchanged, the file's page comes from the cache.
    kwInputImageRequest same = Request(0, "again.tif");
    ASSERT_EQ(OpenInputImage(same), kStatusOk);
    EXPECT_EQ(same.bitmap & 0x7F00, old & 0x7F00);
    BFree(same.bitmap);
    w = Request(second, "again.tif");
    ASSERT_EQ(WriteImageFile(w), kStatusOk);
    r = Request(0, "again.tif");
    ASSERT_EQ(OpenInputImage(r), kStatusOk);
    EXPECT_EQ(firstValue(r.bitmap), 200);
    if (held) {
      EXPECT_EQ(firstValue(old), 10) << "the held page keeps its pixels";
      EXPECT_STREQ(BGetFileName(old), home_.At("out/again.tif").c_str()) << "and its file name";
    }
    BFreeAll(0);
  }
  // Read and written again through a link: the page cached under the link's
  // name is not found again either.
  ASSERT_EQ(symlink("again.tif", home_.At("out/via.tif").c_str()), 0);
  kwInputImageRequest w = Request(page(30), "via.tif");
  ASSERT_EQ(WriteImageFile(w), kStatusOk);
  kwInputImageRequest r = Request(0, "via.tif");
  ASSERT_EQ(OpenInputImage(r), kStatusOk);
  EXPECT_EQ(firstValue(r.bitmap), 30);
  w = Request(page(90), "via.tif");  // the page read is still held
  ASSERT_EQ(WriteImageFile(w), kStatusOk);
  r = Request(0, "via.tif");
  ASSERT_EQ(OpenInputImage(r), kStatusOk);
  EXPECT_EQ(firstValue(r.bitmap), 90) << "the page written through the link";
  BFreeAll(0);
}

// Runs the write in a child process that, as root, has given up the
// capabilities that override file modes; its status, or 77 when it cannot
// drop them.
int WriteWithoutRights(kwInputImageRequest& r) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[2] = {};
      if (syscall(SYS_capset, &header, data) != 0) _exit(77);
      if (access("/proc/self/status", W_OK) == 0) _exit(77);
    }
    Status st = WriteImageFile(r);
    _exit(st == kStatusOk ? 0 : st - 9000);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ImageWriterTest, ReadOnlyTargetOrFolderIsLeftAsItWas) {
  BitmapHandle h = Make(40, 10, 24);
  std::string old = std::string("II*\0", 4) + "an older page";
  home_.Write("out/page.tif", old);
  chmod(home_.At("out/page.tif").c_str(), 0444);
  struct stat before;
  stat(home_.At("out/page.tif").c_str(), &before);
  for (bool append : {false, true}) {
    kwInputImageRequest r = Request(h, "page.tif", append);
    int result = WriteWithoutRights(r);
    if (result == 77) GTEST_SKIP() << "the capabilities that override file modes cannot be given up here";
    EXPECT_EQ(result, 94) << "9094, append " << append;
  }
  EXPECT_EQ(home_.Read("out/page.tif"), old);
  struct stat after;
  stat(home_.At("out/page.tif").c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // A writable file in a folder where nothing can be made: 9094 too, the file as it was.
  chmod(home_.At("out/page.tif").c_str(), 0644);
  chmod(home_.At("out").c_str(), 0555);
  kwInputImageRequest r = Request(h, "page.tif");
  EXPECT_EQ(WriteWithoutRights(r), 94);
  chmod(home_.At("out").c_str(), 0755);
  EXPECT_EQ(home_.Read("out/page.tif"), old);
  EXPECT_EQ(Names(home_.At("out")), std::set<std::string>{"page.tif"});
  // Writable again: the file is replaced.
  EXPECT_EQ(WriteImageFile(r), kStatusOk);
  EXPECT_NE(home_.Read("out/page.tif"), old);
}

// A link is followed (it stays a link, the file it names gets the image); a
// FIFO is written into, never replaced by a plain file, and nothing is left
// behind in either folder.
TEST_F(ImageWriterTest, LinksAreFollowedAndFifosWrittenInto) {
  BitmapHandle h = Make(40, 30, 1);
  home_.Write("out/real.tif", "old");
  ASSERT_EQ(symlink("real.tif", home_.At("out/link.tif").c_str()), 0);
  kwInputImageRequest r = Request(h, "link.tif");
  EXPECT_EQ(WriteImageFile(r), kStatusOk);
  struct stat st;
  ASSERT_EQ(lstat(home_.At("out/link.tif").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link became a plain file";
  EXPECT_TRUE(IsTIFF(home_.Read("out/real.tif")));

  ASSERT_EQ(mkfifo(home_.At("out/pipe.tif").c_str(), 0600), 0);
  for (bool append : {false, true}) {
    // A reader for each write: the writer's close ends what the reader reads.
    std::string got;
    std::thread reader([&] {
      int fd = open(home_.At("out/pipe.tif").c_str(), O_RDONLY);
      char buffer[4096];
      for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
      if (fd >= 0) close(fd);
    });
    r = Request(h, "pipe.tif", append);
    EXPECT_EQ(WriteImageFile(r), kStatusOk) << "append " << append;
    reader.join();
    EXPECT_TRUE(IsTIFF(got)) << got.size() << " bytes through the FIFO, append " << append;
  }
  ASSERT_EQ(lstat(home_.At("out/pipe.tif").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_EQ(Names(home_.At("out")), (std::set<std::string>{"link.tif", "pipe.tif", "real.tif"}));
  for (const std::string& name : Names(GetTempFolder())) EXPECT_EQ(name.rfind("scrivimage.", 0), std::string::npos) << name;
}

}  // namespace QUOR_UNITY_ID
}  // namespace
