// Helpers of the image-input tests: the fixture (bitmaps started, the
// plugins folder one of the test's own), pictures made with PIL, netpbm and
// libtiff-tools, and the pixels of a bitmap or of PIL's reading of a file.
#pragma once
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageformats.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/testks/recenv.h"

// The Python with PIL, and the pictures' script (the tests run in the source tree).
inline const char* kTestPython = "/usr/bin/python3";
inline const char* kTestImages = "recognizer/image/testimages.py";

inline std::string BuildDir() {
  const char* b = std::getenv("QUOR_BUILD_DIR");
  return b ? b : "build";
}
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
// Runs a shell command line; true when it exits 0.
inline bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// The pictures' script as one process for the whole program, started at the
// first picture: it takes one command a line and answers each, so that
// Python and PIL start once instead of once a picture. Run(args) runs one
// command ("pnm 1 64 48 OUT", "kinds DIR", ...), its arguments as the
// script's command line takes them; it returns "" when done, else why not.
// The script runs without the test's TMPDIR (a test's folders go with the
// test), in the folder the program started in.
class PictureScript {
 public:
  static std::string Run(const std::vector<std::string>& args) {
    static PictureScript script;
    return script.Do(args);
  }
  PictureScript(const PictureScript&) = delete;
  PictureScript& operator=(const PictureScript&) = delete;

 private:
  PictureScript() = default;
  ~PictureScript() { Stop(); }
  std::string Do(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
      if (a.find_first_of("\t\n") != std::string::npos) return "an argument with a tab or a line end: " + a;
      line += (line.empty() ? "" : "\t") + a;
    }
    line += '\n';
    if (socket_ < 0) {
      std::string why = Start();
      if (!why.empty()) return why;
    }
    for (size_t sent = 0; sent < line.size();) {
      ssize_t n = ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Stop();
        return "the pictures' script is gone";
      }
      sent += static_cast<size_t>(n);
    }
    std::string answer;
    for (;;) {
      char c;
      ssize_t n = ::recv(socket_, &c, 1, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Stop();
        return "the pictures' script ended at: " + line;
      }
      if (c == '\n') break;
      answer += c;
    }
    if (answer == "0") return "";
    return line.substr(0, line.size() - 1) + ": " + (answer.size() > 2 ? answer.substr(2) : answer);
  }
  std::string Start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return "no socket pair";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string python = kTestPython, script = kTestImages, serve = "serve";
    char* argv[] = {python.data(), script.data(), serve.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    const int spawned = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
      ::close(ends[0]);
      pid_ = -1;
      return "cannot start " + python + ": " + std::strerror(spawned);
    }
    socket_ = ends[0];
    return "";
  }
  // The script ends at the end of its input.
  void Stop() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
      int status;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }
  int socket_ = -1;
  pid_t pid_ = -1;
};

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

class PageImageTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(BStartup(), kStatusOk);
    home_.MakeFolder("plugins");
    SetImagePluginsFolder(home_.At("plugins").c_str());
  }
  void TearDown() override {
    while (ImageInputGlobals().startCount > 0) StopImageInput();
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
  std::string At(const std::string& name) const { return home_.At(name); }
  // A picture from the script ("pnm KIND W H" or "pil KIND W H") in the test's folder, with a dpi for "pil".
  std::string Picture(const std::string& args, const std::string& name, int dpi = 0) {
    std::string out = At(name);
    std::vector<std::string> command;
    for (size_t at = 0, end; at < args.size(); at = end + 1) {
      end = std::min(args.find(' ', at), args.size());
      command.push_back(args.substr(at, end - at));
    }
    command.push_back(out);
    if (dpi) command.push_back(std::to_string(dpi));
    EXPECT_EQ(PictureScript::Run(command), "");
    return out;
  }
  // PIL's reading of a file: RGB bytes row by row.
  std::vector<uint8_t> PilRGB(const std::string& path) {
    std::string out = path + ".rgb";
    EXPECT_EQ(PictureScript::Run({"rgb", path, out}), "");
    return FileBytes(out);
  }
  // A request for a file with the defaults.
  static kwInputImageRequest Request(const std::string& path, int16_t page = 0) {
    kwInputImageRequest r;
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    r.page = page;
    return r;
  }
  // The bitmap's colours, RGB bytes row by row.
  static std::vector<uint8_t> RGBOf(BitmapHandle h) {
    std::vector<uint8_t> out;
    kwBitmapInfo info;
    if (BGetInfo(h, &info) != kStatusOk || BLock(h, false) != kStatusOk) return out;
    int32_t width = info.rect.right - info.rect.left;
    for (int32_t y = info.rect.top; y < info.rect.bottom; ++y) {
      const uint8_t* row = BGetRow(h, y);
      if (!row) break;
      out.insert(out.end(), row, row + 3 * width);
    }
    BUnlock(h);
    return out;
  }
  // The stored values, each row's bytes.
  static std::vector<uint8_t> ValuesOf(BitmapHandle h) {
    std::vector<uint8_t> out;
    kwBitmapInfo info;
    if (BGetInfo(h, &info) != kStatusOk || BLock(h, false) != kStatusOk) return out;
    for (int32_t y = info.rect.top; y < info.rect.bottom; ++y) {
      const uint8_t* row = BGetWindowRow(h, y);
      if (!row) break;
      out.insert(out.end(), row, row + info.rowBytes);
    }
    BUnlock(h);
    return out;
  }
  // The largest difference of two byte strings of one length; 256 when the lengths differ.
  static int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
    return most;
  }
};

// A white bilevel page of width x height pixels with a black block over
// columns left..right-1 and rows top..bottom-1; 0 when it cannot be made.
inline BitmapHandle MakeBlockPage(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                                  int32_t bottom) {
  BitmapHandle page = 0;
  if (BCreate(width, height, 1, &page) != kStatusOk) return 0;
  kwBitmap* b = BGetBitmap(page);
  if (b->Lock(true) != kStatusOk) return page;
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* row = b->GetRowAddress(static_cast<uint32_t>(y));
    for (int32_t x = left; x < right; ++x) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  b->Unlock();
  return page;
}
