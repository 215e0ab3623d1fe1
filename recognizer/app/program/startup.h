// The program scrivserve: its entry, the application object kwApp (the
// lock, the language library, the start-up checks, the tables, the main
// window with the job controller and the registration), the automation
// service and the message loop, and the job the command line asks for.
//
//   scrivserve --automation
//       waits on the session bus for the one client it serves.
//   scrivserve [-o OUT | -d DIR] [--format N,...] [--language N] [--keep] FILE...
//       runs one job over the files in this process, through the automation
//       object's members in the order a client calls them; --format takes
//       the automation's output format numbers (1 normal PDF, 2 image-only
//       PDF, 3 image with hidden text, 4 plain text; 3 when not given).
// --window shows the windows on the display (GTK), else none opens.
// A FILE that is no readable page image is refused by name before it is
// read and the job goes on with the others; "-" is standard input.
// Exit status: 0 every step answered -100; 1 a step failed or a file was
// refused (on stderr), or nothing was read on any page of a job that wants text;
// 2 bad usage; 255 start-up failed; 130 or 143 after SIGINT or SIGTERM,
// with what the job had made removed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/framework/status.h"

class kwServerWindow;
struct kwAcceleratorTable;

constexpr int kServerExitOk = 0;
constexpr int kServerExitFailed = 1;
constexpr int kServerExitUsage = 2;
constexpr int kServerExitNoStart = 255;

class kwApp {
 public:
  // The start-up; its result is left in the last status.
  kwApp();
  virtual ~kwApp();
  kwApp(const kwApp&) = delete;
  kwApp& operator=(const kwApp&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  kwServerWindow* MainWindow() const { return main_; }
  const kwAcceleratorTable* Accelerators() const { return accelerators_; }
  bool OwnsLock() const { return lockFd_ >= 0; }

 private:
  // True when another copy holds the lock; the copy that takes it keeps
  // it (and its file) until the end. A lock that cannot be had: 9019,
  // 9069 when locking is refused (in the last status).
  bool CheckSingleInstance();

  kwServerWindow* main_ = nullptr;
  kwAcceleratorTable* accelerators_ = nullptr;
  int lockFd_ = -1;
};

// The lock file: $XDG_RUNTIME_DIR/quorinth/scrivserve.lock.
const char* LockFilePath();
// minMegs of section Misc in the data folder's scrivserve.ini (9027 with
// the profile's path as the message's argument when it is missing), then
// the memory available against it (9002).
Status CheckStartupResources();
// The server's main window titled by text 2601; none without the title.
kwServerWindow* CreateMainWindow();
// The start-up's failure reported (-1), no main window (-1), else events
// until the loop is ended; the value it ended with.
int32_t RunMessageLoop();
// The program.
int ServerMain(int argc, char** argv);
