// The input files judged before anything reads them: each kind that is no
// page image refused with its status and a message naming it, FIFOs and
// devices without a blocking open, and standard input copied into the
// work folder under the extension of what it holds.
#include "recognizer/app/server/inputfile.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/messages.h"
#include "recognizer/testks/recenv.h"

namespace {

// The explicit length keeps the zero bytes. Built from the literal alone, the string would end at
// the first of them, after 3 of its 8 bytes.
const std::string kTiff("II*\0\x08\0\0\0", 8);
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
const char kNotAnImage[] = ", not a page image (TIFF, PNG or JPEG).";

// No arguments are passed, so the text takes those the last refusal set. It has to be called
// before another refused check replaces them.
std::string Message(Status status) {
  kwString text;
  if (FormatMessageText(status, nullptr, nullptr, nullptr, &text) != kStatusOk) return "(no text)";
  return text.GetText();
}

// A file that does not open gives the same empty string as an empty file. The copy test tells the
// two apart through CheckInputFile, which answers kStatusInputMissing for the one and
// kStatusInputRefused for the other.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// Standard input taken from fd for the test's time.
class StandardInputFrom {
 public:
  // Takes fd over: after dup2 standard input refers to the same open file, so fd itself can be
  // closed at once. The duplicate in saved_ keeps the real standard input open meanwhile.
  explicit StandardInputFrom(int fd) : saved_(dup(STDIN_FILENO)) {
    dup2(fd, STDIN_FILENO);
    close(fd);
  }
  // Runs also when a failed ASSERT leaves the block early, so that later tests find their own
  // standard input again.
  ~StandardInputFrom() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

class InputFileTest : public RecTest {
 protected:
  Status Check(const std::string& path, const char* name = nullptr, ImageFileKind* kind = nullptr) {
    return CheckInputFile(path.c_str(), name, kind);
  }
};

TEST_F(InputFileTest, WhatIsNoReadablePageImageIsRefusedByNameWithWhatItIs) {
  home_.MakeFolder("in/scans.tif");
  // Nothing opens the writing end of this FIFO, so a blocking open for reading would hang the
  // test.
  ASSERT_EQ(mkfifo(home_.At("in/pipe.tif").c_str(), 0600), 0);
  home_.Write("in/report.pdf", "%PDF-1.4\n1 0 obj\n");
  home_.Write("in/notes.tif", "Please scan these.\n");
  home_.Write("in/empty.tif", "");
  home_.Write("in/page.ps", "%!PS-Adobe-3.0\n");
  home_.Write("in/archive.tif", std::string("PK\x03\x04\x14\0", 6));
  // A socket, as a desktop program leaves one behind.
  const std::string socketPath = home_.At("in/socket.tif");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array. A longer path would be cut by snprintf and the socket bound
  // under another name.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::string path;
    Status status;
    std::string message;
  };
  const auto at = [&](const char* name) { return home_.At(std::string("in/") + name); };
  const Case cases[] = {
      {at("scans.tif"), kStatusInputRefused, at("scans.tif") + " is a folder" + kNotAnImage},
      {at("pipe.tif"), kStatusInputRefused, at("pipe.tif") + " is a FIFO" + kNotAnImage},
      {socketPath, kStatusInputRefused, socketPath + " is a socket" + kNotAnImage},
      {"/dev/null", kStatusInputRefused, std::string("/dev/null is a device") + kNotAnImage},
      {at("report.pdf"), kStatusInputRefused, at("report.pdf") + " is a PDF document" + kNotAnImage},
      {at("notes.tif"), kStatusInputRefused, at("notes.tif") + " is a text file" + kNotAnImage},
      {at("empty.tif"), kStatusInputRefused, at("empty.tif") + " is an empty file" + kNotAnImage},
      {at("page.ps"), kStatusInputRefused, at("page.ps") + " is a PostScript file" + kNotAnImage},
      {at("archive.tif"), kStatusInputRefused, at("archive.tif") + " is a file of unknown kind" + kNotAnImage},
      {at("gone.tif"), kStatusInputMissing, at("gone.tif") + " does not exist."},
      // A file where a folder of the path should be: not there either.
      {at("notes.tif") + "/page.tif", kStatusInputMissing, at("notes.tif") + "/page.tif does not exist."},
      {"", kStatusInputMissing, "\"\" does not exist."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(c.path), c.status) << c.path;
    EXPECT_EQ(Message(c.status), c.message);
  }
  close(sock);
  // The name the caller shows stands in for the path.
  EXPECT_EQ(Check(at("report.pdf"), "the letter"), kStatusInputRefused);
  EXPECT_EQ(Message(kStatusInputRefused), std::string("the letter is a PDF document") + kNotAnImage);
  // Longer than any path: 9019, as every path that long.
  EXPECT_EQ(Check("/" + std::string(4200, 'a') + ".tif"), kStatusWrongObject);
}

TEST_F(InputFileTest, PageImagesPassWhateverTheirNameAndScannerPagesAreNoFiles) {
  home_.Write("in/page.tif", kTiff);
  home_.Write("in/page.tiff", kTiff);
  home_.Write("in/scan", kTiff);
  home_.Write("in/photo.tif", kPng);
  home_.Write("in/photo.jpeg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11));
  const struct {
    const char* name;
    ImageFileKind kind;
  } cases[] = {{"page.tif", ImageFileKind::kTiff},
               {"page.tiff", ImageFileKind::kTiff},
               {"scan", ImageFileKind::kTiff},
               {"photo.tif", ImageFileKind::kPng},
               {"photo.jpeg", ImageFileKind::kJpeg}};
  for (const auto& c : cases) {
    // Starts as a kind that no case expects, so a check that left it unset would show.
    ImageFileKind kind = ImageFileKind::kEmpty;
    EXPECT_EQ(Check(home_.At(std::string("in/") + c.name), nullptr, &kind), kStatusOk) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  EXPECT_EQ(Check("sane:test:0?mode=Gray"), kStatusOk);
  // A link is judged by what it names.
  ASSERT_EQ(symlink(home_.At("in").c_str(), home_.At("link.tif").c_str()), 0);
  EXPECT_EQ(Check(home_.At("link.tif")), kStatusInputRefused);
  ASSERT_EQ(symlink(home_.At("in/none").c_str(), home_.At("dangling.tif").c_str()), 0);
  EXPECT_EQ(Check(home_.At("dangling.tif")), kStatusInputMissing);
}

TEST_F(InputFileTest, AFileThatCannotBeReadIsRefusedWithTheReason) {
  home_.Write("in/locked.tif", kTiff);
  // The two files fail at different steps. locked.tif still answers stat, which needs no right to
  // the file itself, and fails at the open; the page in the closed folder fails at the stat
  // already.
  ASSERT_EQ(chmod(home_.At("in/locked.tif").c_str(), 0), 0);
  home_.MakeFolder("in/closed");
  home_.Write("in/closed/page.tif", kTiff);
  ASSERT_EQ(chmod(home_.At("in/closed").c_str(), 0), 0);
  // Root reads every file: the checks then run as another user would.
  const bool root = geteuid() == 0;
  // setfsuid changes only the identity used for file access, so the process stays root otherwise
  // and can go back with setfsuid(0).
  if (root) setfsuid(65534);
  const Status locked = Check(home_.At("in/locked.tif"));
  const std::string lockedText = Message(locked);
  const Status closed = Check(home_.At("in/closed/page.tif"));
  const std::string closedText = Message(closed);
  if (root) setfsuid(0);
  chmod(home_.At("in/closed").c_str(), 0700);
  EXPECT_EQ(locked, kStatusInputUnreadable);
  EXPECT_EQ(lockedText, home_.At("in/locked.tif") + " cannot be read: Permission denied.");
  EXPECT_EQ(closed, kStatusInputUnreadable);
  EXPECT_EQ(closedText, home_.At("in/closed/page.tif") + " cannot be read: Permission denied.");
}

// page.tif is not made here: NameImageReadFailure only puts the path into the message and does not
// look at the file.
TEST_F(InputFileTest, AnImageReadThatFailsNamesTheUsersFile) {
  const std::string path = home_.At("in/page.tif");
  EXPECT_EQ(NameImageReadFailure(9040, path.c_str()), kStatusInputMissing);
  EXPECT_EQ(Message(kStatusInputMissing), path + " does not exist.");
  for (const Status read : {9065, 9014, 9095}) {
    EXPECT_EQ(NameImageReadFailure(read, path.c_str()), kStatusInputUnreadable) << read;
    // rfind with position 0 can match only at the start, so this compares the beginning alone; the
    // reason after it differs with the status.
    EXPECT_EQ(Message(kStatusInputUnreadable).rfind(path + " cannot be read: ", 0), 0u) << read;
  }
  // The resolution's statuses are the image input's own; so is all of a scanner's.
  EXPECT_EQ(NameImageReadFailure(9006, path.c_str()), 9006);
  EXPECT_EQ(NameImageReadFailure(9065, "sane:test:0"), 9065);
  EXPECT_EQ(NameImageReadFailure(kStatusOk, path.c_str()), kStatusOk);
}

TEST_F(InputFileTest, StandardInputIsCopiedUnderTheExtensionOfWhatItHolds) {
  const std::string folder = GetWorkTempFolder();
  ASSERT_FALSE(folder.empty());
  // More than one read's worth, so that the copy goes on past its first bytes.
  std::string page = kTiff;
  // 200,000 bytes are more than three of the copy's chunks of 65,536. i * 7 runs through all 256
  // byte values before it repeats, so a slip of a few bytes shows in the comparison.
  for (int i = 0; page.size() < 200000; ++i) page += static_cast<char>(i * 7);
  struct Case {
    std::string bytes;
    const char* name;
    Status judged;
  } cases[] = {{page, "stdin-1.tif", kStatusOk},
               {kPng, "stdin-2.png", kStatusOk},
               {"a letter\n", "stdin-3.bin", kStatusInputRefused},
               {"", "stdin-4.bin", kStatusInputRefused}};
  // Raised once for each case, so the order of the cases has to match the numbers in their names,
  // stdin-1 to stdin-4.
  int32_t number = 0;
  for (const Case& c : cases) {
    home_.Write("given", c.bytes);
    char copy[4096];
    {
      StandardInputFrom in(open(home_.At("given").c_str(), O_RDONLY));
      ASSERT_EQ(CopyStandardInput(folder.c_str(), ++number, nullptr, copy, sizeof copy), kStatusOk) << c.name;
    }
    EXPECT_EQ(std::string(copy), folder + "/" + c.name);
    EXPECT_EQ(ReadAll(copy), c.bytes) << c.name;
    EXPECT_EQ(CheckInputFile(copy, kStandardInputName), c.judged) << c.name;
  }
  EXPECT_EQ(Message(kStatusInputRefused), std::string("standard input is an empty file") + kNotAnImage);
}

TEST_F(InputFileTest, StandardInputThatIsATerminalOrThatIsStoppedLeavesNothing) {
  const std::string folder = GetWorkTempFolder();
  char copy[4096];
  // The test holds the master side, and the side that ptsname names becomes standard input; it
  // opens only after unlockpt. O_NOCTTY keeps either from becoming the controlling terminal.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  {
    StandardInputFrom in(open(ptsname(terminal), O_RDWR | O_NOCTTY));
    EXPECT_EQ(CopyStandardInput(folder.c_str(), 1, nullptr, copy, sizeof copy), kStatusInputRefused);
  }
  close(terminal);
  EXPECT_EQ(Message(kStatusInputRefused), std::string("standard input is a terminal") + kNotAnImage);
  // A writer that sends a little and then nothing: the stop ends the wait,
  // and what was copied goes.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Exactly as many bytes as the copy gathers before it makes its file. With fewer, the stop would
  // come before stdin-7.tif is made, and its removal would go untested.
  std::string head(kImageSniffBytes, 'x');
  head.replace(0, kTiff.size(), kTiff);
  ASSERT_EQ(write(fds[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
  {
    StandardInputFrom in(fds[0]);
    // The first bytes are there; the stop is asked while the copy waits for more.
    struct Asker {
      static bool Ask() {
        static int calls = 0;
        // The first question comes before the read that takes the whole head. The second and third
        // are each followed by an empty poll of 250 ms, and the fourth ends the copy after about
        // half a second.
        return ++calls > 3;
      }
    };
    EXPECT_EQ(CopyStandardInput(folder.c_str(), 7, Asker::Ask, copy, sizeof copy), kStatusUserStop);
  }
  // The writing end stays open until here: closed earlier, it would give the copy an end of input,
  // and the copy would succeed instead of waiting.
  close(fds[1]);
  EXPECT_NE(access((folder + "/stdin-7.tif").c_str(), F_OK), 0);
}

}  // namespace
