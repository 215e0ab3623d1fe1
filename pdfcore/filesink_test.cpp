// Tests of the file sink: buffered writes, holes, close and removal, and a file past 4 GB whose offsets qpdf accepts.
#include "pdfcore/filesink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdfcore/coretest.h"
#include "pdfcore/writer.h"

namespace pdfcore {
namespace {

using testing::HaveProgram;
using testing::PrivateFolder;
using testing::ReadFile;
using testing::RunCapture;

constexpr uint64_t kGiB = 1ull << 30;

// The bytes of the file at an offset (pread, 64-bit).
std::string BytesAt(const std::string& path, int64_t offset, size_t count) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<missing>";
  std::string s(count, '\0');
  ssize_t n = ::pread(fd, s.data(), count, static_cast<off_t>(offset));
  ::close(fd);
  return n < 0 ? "<unreadable>" : s.substr(0, static_cast<size_t>(n));
}

// True when a file with a skipped stretch takes less room than the stretch.
bool FolderKeepsHoles(const std::string& folder) {
  std::string probe = folder + "/hole-probe";
  {
    FileSink sink(probe);
    sink.Write("a", 1);
    sink.Skip(64u << 20);
    sink.Write("b", 1);
    sink.Close();
  }
  struct stat st{};
  bool holes = ::stat(probe.c_str(), &st) == 0 && st.st_size == (64 << 20) + 2 && st.st_blocks * 512 < (1 << 20);
  ::unlink(probe.c_str());
  return holes;
}

TEST(FileSink, WritesSkipsAndCloses) {
  PrivateFolder folder;
  std::string path = folder.At("out.bin");
  FileSink sink(path);
  sink.Write("head", 4);
  // More than the buffer at once, then bytes that fill it past its end.
  std::string big(200000, 'x');
  sink.Write(big.data(), big.size());
  std::string small(70000, 'y');
  for (size_t i = 0; i < small.size(); i += 7000) sink.Write(small.data() + i, 7000);
  sink.Skip(10);
  sink.Write("tail", 4);
  sink.Skip(3);  // a skipped end still belongs to the file
  EXPECT_EQ(sink.Position(), static_cast<int64_t>(4 + big.size() + small.size() + 10 + 4 + 3));
  sink.Close();
  EXPECT_FALSE(sink.Failed());
  EXPECT_EQ(ReadFile(path), "head" + big + small + std::string(10, '\0') + "tail" + std::string(3, '\0'));
  // Writing after the close is a failure the next close reports.
  sink.Write("more", 4);
  EXPECT_TRUE(sink.Failed());
  EXPECT_THROW(sink.Close(), Error);
}

TEST(FileSink, RemoveDeletesAndAMissingFolderIsAnIoError) {
  PrivateFolder folder;
  std::string path = folder.At("aborted.pdf");
  {
    FileSink sink(path);
    sink.Write("%PDF-1.2\r\n", 10);
    sink.Remove();
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  try {
    FileSink sink(folder.At("no/such/folder/x.pdf"));
    ADD_FAILURE() << "made a file in a missing folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.Kind(), ErrorKind::Io);
  }
}

TEST(FileSink, AWriteThatFailsIsKept) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full to write to";
  FileSink sink("/dev/full");
  std::string block(100000, 'z');
  sink.Write(block.data(), block.size());
  EXPECT_TRUE(sink.Failed());
  EXPECT_THROW(sink.Close(), Error);
}

// A stream of 3 GiB, its bytes skipped so that the file is sparse, puts
// the object after it past 2^31; a stretch of 1.5 GiB of NUL bytes (white
// space between objects, also skipped) puts the last ones past 2^32. Their
// cross-reference entries must hold the full offsets, and qpdf reads the
// whole stream.
TEST(FileSink, OffsetsPastFourGigabytes) {
  PrivateFolder folder;
  if (!FolderKeepsHoles(folder.Path()))
    GTEST_SKIP() << "the file system of " << folder.Path() << " keeps no holes: a 4.5 GiB file would fill the disk";
  std::string path = folder.At("large.pdf");
  int64_t offsets[7] = {};
  {
    FileSink sink(path);
    Writer w(sink);
    w.Header("1.4");
    int32_t catalog = w.NewObjectNumber();
    int32_t pages = w.NewObjectNumber();
    int32_t stream = w.NewObjectNumber();
    int32_t middle = w.NewObjectNumber();
    int32_t last = w.NewObjectNumber();
    w.BeginObject(stream);
    w.BeginDict();
    w.Key("Length");
    w.Integer(static_cast<int64_t>(3 * kGiB), kNewLineAfter);
    w.EndDict();
    w.BeginStream();
    sink.Skip(3 * kGiB);
    w.NewLine();
    w.EndObject();
    w.BeginObject(middle);
    w.BeginDict();
    w.Key("Stream");
    w.Reference(stream, kNewLineAfter);
    w.EndDict();
    w.EndObject();
    sink.Skip(3 * kGiB / 2);
    w.BeginObject(last);
    w.Raw("(past four gigabytes)\r\n");
    w.EndObject();
    w.BeginObject(pages);
    w.Raw("<<\r\n/Type /Pages\r\n/Kids []\r\n/Count 0\r\n>>\r\n");
    w.EndObject();
    w.BeginObject(catalog);
    w.BeginDict();
    w.Key("Type");
    w.Name("Catalog", kNewLineAfter);
    w.Key("Pages");
    w.Reference(pages, kNewLineAfter);
    w.Key("Large");
    w.BeginArray();
    w.Reference(middle, kSpaceAfter);
    w.Reference(last);
    w.EndArray(kNewLineAfter);
    w.EndDict();
    w.EndObject();
    for (int32_t n = 1; n <= 5; ++n) offsets[n] = w.ObjectOffset(n);
    w.Finish(catalog, 0);
    sink.Close();
    EXPECT_GT(offsets[middle], int64_t{1} << 31);
    EXPECT_GT(offsets[last], int64_t{1} << 32);
  }
  // Each entry points at its object's first line.
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  std::string tail = BytesAt(path, st.st_size - 4096, 4096);
  size_t xref = tail.find("xref\r\n0 6\r\n0000000000 65535 f\r\n");
  ASSERT_NE(xref, std::string::npos) << tail;
  for (int32_t n = 1; n <= 5; ++n) {
    std::string entry = tail.substr(xref + 31 + 20 * (n - 1), 20);
    char want[32];
    std::snprintf(want, sizeof want, "%010lld 00000 n\r\n", static_cast<long long>(offsets[n]));
    EXPECT_EQ(entry, want) << "object " << n;
    EXPECT_EQ(BytesAt(path, offsets[n], 8), std::to_string(n) + " 0 obj\r") << "object " << n;
  }
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  std::string out;
  EXPECT_EQ(RunCapture("qpdf --check " + path, &out), 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
  EXPECT_EQ(RunCapture("qpdf --show-object=4 " + path, &out), 0) << out;
  EXPECT_EQ(out, "<< /Stream 3 0 R >>\n");
  EXPECT_EQ(RunCapture("qpdf --show-object=5 " + path, &out), 0) << out;
  EXPECT_EQ(out, "(past four gigabytes)\n");
}

}  // namespace
}  // namespace pdfcore
