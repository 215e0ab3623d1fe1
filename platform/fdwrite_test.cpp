// Whole writes through a pipe that takes a part at a time, and their errors.
#include "platform/fdwrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/tempdir.h"

namespace {

// What a reader of the pipe's far end gets, read in small pieces while the writer waits.
std::string ReadAllSlowly(int fd) {
  std::string got;
  char piece[1000];
  for (ssize_t n; (n = ::read(fd, piece, sizeof piece)) > 0;) got.append(piece, static_cast<size_t>(n));
  return got;
}

TEST(FdWrite, EveryByteReachesAPipeAndErrorsAreTheirErrno) {
  // Four times what a pipe holds: the writes come back short and are taken up again.
  std::string bytes(4 << 16, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string got;
  std::thread reader([&] { got = ReadAllSlowly(ends[0]); });
  EXPECT_EQ(WriteAllTo(ends[1], bytes.data(), bytes.size()), 0);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(got, bytes);

  // A file copied through a pipe, whole.
  TempFolder t;
  t.Write("in", bytes);
  int in = ::open(t.At("in").c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  ASSERT_EQ(::pipe(ends), 0);
  std::thread copier([&] { got = ReadAllSlowly(ends[0]); });
  EXPECT_EQ(CopyAllTo(in, ends[1]), 0);
  ::close(ends[1]);
  copier.join();
  ::close(ends[0]);
  EXPECT_EQ(got, bytes);

  // A descriptor open only for reading cannot be written: its errno, not success.
  EXPECT_EQ(WriteAllTo(in, "x", 1), EBADF);
  int out = ::open(t.At("out").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(out, 0);
  EXPECT_EQ(CopyAllTo(out, out), EBADF) << "reading a write-only descriptor";
  ::close(out);
  ::close(in);
}

}  // namespace
