/*
 * Checks kwMappedFile against real files in the test's own folder. The tests write through the
 * object, close it, then compare the bytes on disk with a copy built in memory, because an open
 * file can be larger than the data written to it. Refused calls are checked by their status, and
 * in places by the position, length or open state they leave behind. The fixture sets up the pools
 * and file tables before a test names a file.
 */
#include "recognizer/image/mappedfile.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

class MappedFileTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
  }
  // The name of a file under the test's folder.
  kwFileSpec FileNamed(const std::string& name) const { return kwFileSpec(home_.At(name).c_str()); }
};

// Asks the file system rather than the mapped file, so it sees the size on disk while the file is
// still open. A failed stat gives -1, which keeps a missing file apart from an empty one.
int64_t FileSize(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? sb.st_size : -1;
}

// The first term repeats every 256 bytes, so i >> 9 is mixed in: 65536 bytes further on it flips
// the top bit, and data taken from the neighbouring 64 KiB would not compare equal.
std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>((i * 131 + seed) ^ (i >> 9));
  return v;
}

TEST_F(MappedFileTest, CreateKeepsSixtyFourKWhileOpenAndTheDataAfterClose) {
  // The old file is larger than 64 KiB, so the size checked below shows that Create shrinks an
  // existing file as well as making a new one.
  home_.Write("old.qsd", std::string(200 * 1024, 'o'));
  std::string path = home_.At("old.qsd");
  kwMappedFile f;
  ASSERT_EQ(f.Create(kwFileSpec(path.c_str())), kStatusOk);
  EXPECT_EQ(FileSize(path), 65536);
  // The length counts bytes written, not the 65536 bytes the file takes on disk; Close cuts the
  // file to that length, here 5.
  EXPECT_EQ(f.GetLength(), 0);
  ASSERT_EQ(f.Write("hello", 1, 5), kStatusOk);
  EXPECT_EQ(f.Close(), kStatusOk);
  EXPECT_EQ(home_.Read("old.qsd"), "hello");
  EXPECT_FALSE(f.IsOpen());
  // Closing a file that is already closed succeeds.
  EXPECT_EQ(f.Close(), kStatusOk);
}

TEST_F(MappedFileTest, LargeWritesMoveEveryByteAndReadBackAcrossViews) {
  std::string path = home_.At("big.qsd");
  // 70000 bytes already cross the first 65536, and the second write runs on to 270000, past four
  // such steps (262144).
  auto first = Pattern(70000, 1);
  auto second = Pattern(200000, 7);
  {
    kwMappedFile f;
    ASSERT_EQ(f.Create(kwFileSpec(path.c_str())), kStatusOk);
    ASSERT_EQ(f.Write(first.data(), 1, first.size()), kStatusOk);
    EXPECT_EQ(f.Tell(), 70000);
    EXPECT_EQ(f.GetLength(), 70000);
    // Items of 4 bytes: the product counts, not the item count.
    ASSERT_EQ(f.Write(second.data(), 4, second.size() / 4), kStatusOk);
    EXPECT_EQ(f.GetLength(), 270000);
    // Back over an earlier view and overwrite inside it.
    f.Seek(10, 0);
    ASSERT_EQ(f.Write("ABC", 1, 3), kStatusOk);
    EXPECT_EQ(f.GetLength(), 270000);
    ASSERT_EQ(f.Close(), kStatusOk);
  }
  std::string bytes = home_.Read("big.qsd");
  ASSERT_EQ(bytes.size(), 270000u);
  // The expected bytes are both patterns end to end, with only positions 10 to 12 replaced; the
  // late overwrite must not shorten the file.
  std::vector<unsigned char> want(first);
  want.insert(want.end(), second.begin(), second.end());
  want[10] = 'A';
  want[11] = 'B';
  want[12] = 'C';
  EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const unsigned char*>(bytes.data())));

  kwMappedFile r;
  ASSERT_EQ(r.OpenRead(kwFileSpec(path.c_str())), kStatusOk);
  EXPECT_EQ(r.GetLength(), 270000);
  std::vector<unsigned char> got(270000);
  // In pieces that straddle the 64 KiB steps, then one read of everything.
  for (int32_t at = 0; at < 270000; at += 30000) {
    ASSERT_EQ(r.Read(got.data() + at, 1, 30000), kStatusOk) << at;
  }
  EXPECT_EQ(got, want);
  r.Rewind();
  std::vector<unsigned char> all(270000);
  // One item of 270000 bytes, the reverse of the calls above, where the item size is 1 and the
  // count carries the length.
  ASSERT_EQ(r.Read(all.data(), 270000, 1), kStatusOk);
  EXPECT_EQ(all, want);
  EXPECT_EQ(r.Close(), kStatusOk);
  EXPECT_EQ(FileSize(path), 270000);
}

TEST_F(MappedFileTest, SeekEndAndReadPastTheData) {
  home_.Write("data.tmp", "0123456789abcdefghij");
  kwMappedFile f;
  ASSERT_EQ(f.OpenReadWrite(FileNamed("data.tmp")), kStatusOk);
  EXPECT_EQ(f.GetLength(), 20);
  // From the end, offset 0 is the last byte and not the place after it: 20 bytes give 19, and one
  // byte can still be read there.
  EXPECT_EQ(f.Seek(0, 2), 19);
  char c = 0;
  ASSERT_EQ(f.Read(&c, 1, 1), kStatusOk);
  EXPECT_EQ(c, 'j');
  EXPECT_EQ(f.Seek(15, 0), 15);
  char buf[10] = {};
  // 15 + 10 passes the length of 20, so the read is refused as a whole and the position stays at
  // 15 instead of moving to the end.
  EXPECT_EQ(f.Read(buf, 1, 10), kStatusFileFailed);
  EXPECT_EQ(f.Tell(), 15);
  EXPECT_EQ(f.Seek(-3, 1), 12);
  // Four items of 2 bytes from position 12 end exactly at 20, which is still allowed.
  ASSERT_EQ(f.Read(buf, 2, 4), kStatusOk);
  EXPECT_EQ(std::string(buf, 8), "cdefghij");
  ASSERT_EQ(f.Close(), kStatusOk);
  EXPECT_EQ(home_.Read("data.tmp"), "0123456789abcdefghij");
}

TEST_F(MappedFileTest, MoveBlockWithinTheDataAndFlush) {
  std::string path = home_.At("move.tmp");
  kwMappedFile f;
  EXPECT_EQ(f.Flush(), kStatusBadArgument);
  ASSERT_EQ(f.Create(kwFileSpec(path.c_str())), kStatusOk);
  auto data = Pattern(140000, 3);
  ASSERT_EQ(f.Write(data.data(), 1, data.size()), kStatusOk);
  // Overlapping move from beyond the first view down to near the start.
  ASSERT_EQ(f.MoveBlock(100, 70000, 60000), kStatusOk);
  // The arguments are destination, source and count. 130000 + 20000 runs past the 140000 bytes of
  // data, and the next call starts beyond them; neither may change the length.
  EXPECT_EQ(f.MoveBlock(0, 130000, 20000), kStatusFileFailed);
  EXPECT_EQ(f.MoveBlock(0, 150000, 1), kStatusFileFailed);
  EXPECT_EQ(f.GetLength(), 140000);
  EXPECT_EQ(f.Flush(), kStatusOk);
  ASSERT_EQ(f.Close(), kStatusOk);
  std::vector<unsigned char> want(data);
  // Bytes 70000 to 129999 land at 100 to 60099. They are copied from the untouched pattern, so the
  // expectation does not depend on the order of copying.
  std::copy(data.begin() + 70000, data.begin() + 130000, want.begin() + 100);
  std::string bytes = home_.Read("move.tmp");
  ASSERT_EQ(bytes.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const unsigned char*>(bytes.data())));
}

TEST_F(MappedFileTest, TheSpecNamesTheFileAndIsKeptAsItWasOpened) {
  home_.MakeFolder("docs");
  kwFileSpec fileName("Report7", 4, 0, home_.At("docs").c_str());
  kwMappedFile f;
  ASSERT_EQ(f.Create(fileName), kStatusOk);
  ASSERT_EQ(f.Write("abc", 1, 3), kStatusOk);
  // The caller's name may change; the file keeps its own copy.
  fileName.SetStem("Other");
  kwFileSpec held(f.FileName());
  EXPECT_EQ(std::string(held.GetPath()), home_.At("docs/Report7.qsd"));
  // The sequence is the number that ends the stem Report7.
  EXPECT_EQ(held.GetSequence(), 7);
  ASSERT_EQ(f.Close(), kStatusOk);
  EXPECT_EQ(home_.Read("docs/Report7.qsd"), "abc");
  EXPECT_FALSE(home_.Exists("docs/Other.qsd"));
  // The same object is opened again after Close, this time keeping the three bytes already in the
  // file.
  ASSERT_EQ(f.OpenReadWrite(kwFileSpec(home_.At("docs/Report7.qsd").c_str())), kStatusOk);
  EXPECT_EQ(f.GetLength(), 3);
  ASSERT_EQ(f.Close(), kStatusOk);
  // A name without a kind composes no path: no file is made.
  kwFileSpec noKind(home_.At("docs/notes").c_str());
  EXPECT_EQ(f.Create(noKind), kStatusWrongObject);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(home_.Exists("docs/notes"));
}

TEST_F(MappedFileTest, OpenFailures) {
  kwMappedFile f;
  // A missing file opened for reading has nothing to map.
  EXPECT_NE(f.OpenRead(FileNamed("missing.tmp")), kStatusOk);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Create(FileNamed("no/such/folder/x.qsd")), kStatusWrongObject);
  char buf[4];
  // Neither open above succeeded, so reading and writing meet a file that is not open.
  EXPECT_EQ(f.Read(buf, 1, 4), 9093);
  EXPECT_EQ(f.Write(buf, 1, 4), 9093);
  // Root is not held back by permission bits, so these checks would fail for it and are left out.
  if (geteuid() != 0) {
    home_.Write("ro.tmp", "abcd");
    chmod(home_.At("ro.tmp").c_str(), 0444);
    EXPECT_EQ(f.OpenReadWrite(FileNamed("ro.tmp")), 9094);
    chmod(home_.At("ro.tmp").c_str(), 0);
    EXPECT_EQ(f.OpenRead(FileNamed("ro.tmp")), 9095);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
