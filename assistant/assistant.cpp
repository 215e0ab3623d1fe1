// vaprwatch: the tick, the hand-over to quorvapr and the replies.
#include "assistant/assistant.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "assistant/printfile.h"
#include "assistant/strings.h"
#include "platform/eventloop.h"
#include "platform/handover.h"
#include "platform/process.h"
#include "platform/xdg.h"
#include "quorinth/version.h"

namespace {

// Runs a single-user background loop that takes finished print files from spool folders and passes
// them one at a time to quorvapr over a local socket. A timer tick rereads the settings, retries
// queued drops, then picks the next file and marks it as awaited. Its reply arrives later through
// the connection's watch, and only then is the print file removed or renamed. The shared state
// from Assistant() links these steps, so closing the connection also has to end the wait. Files
// named on the command line take a shorter path and stay where they are.
constexpr uint32_t kTickTimer = 1;
constexpr int kAnswerWaitMs = 10000;
constexpr int kLaunchPollMs = 100;

void Say(const std::string& text) { std::fprintf(stderr, "vaprwatch: %s\n", text.c_str()); }

// Compares the folder's text exactly, after dropping the trailing slash: "/s/a.ps" matches the
// setting "/s", while "/s/sub/a.ps" does not.
bool InSpoolFolder(const std::string& path) {
  std::string folder = FolderOf(path);
  if (!folder.empty()) folder.pop_back();
  for (const auto& s : Assistant().options.spoolFolders) {
    if (s == folder) return true;
  }
  return false;
}

// A frame starts with a four-byte tag. Shorter frames, other tags and records that do not decode
// are dropped silently.
void ServeMessage(const std::vector<uint8_t>& m) {
  if (m.size() < 4 || GetU32(m.data()) != kReplyTag) return;
  JobHandoffRecord r;
  if (DecodeHandoffRecord(std::vector<uint8_t>(m.begin() + 4, m.end()), &r)) OnJobReply(r);
}

bool ConnectionReadable(int fd) {
  AssistantState& a = Assistant();
  // A watch left over from an earlier connection ends here without touching the present one.
  if (fd != a.connection) return false;
  bool closed = false;
  std::vector<uint8_t> m = HandoverReceive(fd, &closed);
  if (closed) {
    a.connectionWatch = 0;  // this watch ends by returning false
    ForgetConverter();
    return false;
  }
  ServeMessage(m);
  return true;
}

// The connection to a running quorvapr, made when there is none.
bool FindConverter() {
  AssistantState& a = Assistant();
  if (a.connection >= 0) return true;
  int fd = HandoverConnect(a.socketPath);
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  a.connection = fd;
  a.connectionWatch = EventLoopWatch(fd, ConnectionReadable);
  return true;
}

// A name that a names request can carry: any but an empty or too long one.
bool Carriable(const std::string& name) {
  std::vector<uint8_t> block;
  // The trial block is thrown away; using the real encoder keeps this check in step with what
  // HandOffJob can send.
  return EncodeNamesRequest({0, {name}, ""}, &block);
}

// A PDF that a job wrote: a regular file with bytes in it.
bool PDFExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// NAME.failed beside the print file; an older one of that name stays. A
// name too long for the suffix is cut (at a character's start) to make room.
void MarkFailed(const std::string& path) {
  size_t slash = path.rfind('/') + 1;  // 0 for a name without a folder
  std::string folder = path.substr(0, slash), name = path.substr(slash);
  auto failedName = [&](const std::string& suffix) {
    // With a NAME_MAX of 255, ".failed" leaves 248 bytes for the name and ".2.failed" leaves 246.
    return folder + CutName(name, NAME_MAX - suffix.size()) + suffix;
  };
  std::string target = failedName(".failed");
  for (int n = 2; n < 1000; ++n) {
    // link() fails with EEXIST where rename() would replace the older file. The old name is
    // removed only once the new one exists, so the bytes keep a name throughout.
    if (::link(path.c_str(), target.c_str()) == 0) {
      ::unlink(path.c_str());
      return;
    }
    // Only a taken name is worth another number; after any other error the file stays under its
    // own name.
    if (errno != EEXIST) break;
    target = failedName("." + std::to_string(n) + ".failed");
  }
  Say("cannot rename " + path + ": " + std::strerror(errno));
}

// The first entry of the folder's "in" subfolder (any case).
bool WatchedFolderHasInput(const std::string& folder) {
  bool found = false;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, "in") != 0) continue;
      if (DIR* in = ::opendir((folder + "/" + e->d_name).c_str())) {
        while (dirent* f = ::readdir(in)) {
          if (std::strcmp(f->d_name, ".") != 0 && std::strcmp(f->d_name, "..") != 0) found = true;
        }
        ::closedir(in);
      }
      // An empty match does not end the search, since "in" and "IN" can exist side by side.
      if (found) break;
    }
    ::closedir(d);
  }
  return found;
}

// A spool folder: made 0700 when missing; one that others may write to is refused.
bool UsableSpoolFolder(const std::string& folder, std::string* why) {
  if (!MakeFolders(folder, 0700)) {
    *why = "cannot make the spool folder " + folder;
    return false;
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = folder + " is no folder";
    return false;
  }
  // 022 covers the write bits of group and others: 0755 passes, 0733 is refused. Reading by others
  // is not checked.
  if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    *why = "the spool folder " + folder + " is not private to this user (it must be ours, writable by us only)";
    return false;
  }
  return true;
}

}  // namespace

AssistantState& Assistant() {
  static AssistantState state;
  return state;
}

void ForgetConverter() {
  AssistantState& a = Assistant();
  // The watch goes before the descriptor is closed, because the system may give the same number to
  // the next file opened.
  if (a.connectionWatch) EventLoopUnwatch(a.connectionWatch);
  a.connectionWatch = 0;
  if (a.connection >= 0) ::close(a.connection);
  a.connection = -1;
  // No reply comes on a closed connection.
  a.awaitingReply = false;
  a.awaited.clear();
}

// One unusable spool folder fails the whole start, whereas a later tick merely passes over it. A
// converter path that is already set is kept.
bool SetUpAssistant(const std::string& runtimeFolder, std::string* why) {
  AssistantState& a = Assistant();
  ReadAssistantSettings(&a.options);
  for (const auto& f : a.options.spoolFolders) {
    if (!UsableSpoolFolder(f, why)) return false;
  }
  if (a.converterPath.empty()) a.converterPath = FolderOf(OwnProgramPath()) + "quorvapr";
  a.socketPath = runtimeFolder + "/quorvapr.sock";
  return true;
}

// Blocks the caller until the answer comes or the wait runs out. An empty input makes it a probe,
// which asks whether quorvapr takes work now.
int32_t HandOffJob(const std::string& input, const std::string& output, int32_t flag) {
  AssistantState& a = Assistant();
  if (a.connection < 0) return 0;
  int fd = a.connection;
  // The probe is a plain request; a file goes in a names request, its name whole.
  uint32_t tag = kRequestTag;
  std::vector<uint8_t> block;
  if (input.empty()) {
    block = EncodeHandoffRecord({flag, "", output});
  } else {
    tag = kNamesRequestTag;
    if (!EncodeNamesRequest({flag, {input}, output}, &block)) return 0;
  }
  if (!HandoverSendFrame(fd, tag, block)) {
    ForgetConverter();
    return 0;
  }
  // Replies to earlier jobs may come before the answer; they are served after it.
  std::vector<std::vector<uint8_t>> early;
  int32_t answer = 0;
  bool answered = false;
  // The deadline is fixed before the loop, so a stream of earlier replies cannot prolong the wait.
  uint64_t deadline = EventLoopTick() + kAnswerWaitMs;
  while (!answered) {
    uint64_t now = EventLoopTick();
    if (now >= deadline || !HandoverWaitReadable(fd, static_cast<int>(deadline - now))) break;
    bool closed = false;
    std::vector<uint8_t> m = HandoverReceive(fd, &closed);
    if (closed) break;
    // A bare four-byte frame is the answer; anything longer is kept as a possible job reply.
    if (m.size() == 4) {
      answer = static_cast<int32_t>(GetU32(m.data()));
      answered = true;
    } else if (!m.empty()) {
      early.push_back(std::move(m));
    }
  }
  // Posted to the loop, not called here, so that OnJobReply does not change the awaited file while
  // the caller is still in the middle of its hand-over.
  for (auto& m : early) EventLoopPost([m] { ServeMessage(m); });
  // Dropping the connection keeps a late answer from being taken for the answer to the next
  // request.
  if (!answered) {
    ForgetConverter();
    return 0;
  }
  if (answer != 0 && !input.empty()) HandoverSendFrame(fd, kNudgeTag, {});
  return answer;
}

int LaunchConverter() {
  AssistantState& a = Assistant();
  if (a.launchInProgress) return 1;
  // Keeps ticks and a second launch out while this one runs. It is cleared only on success; a
  // failed launch ends the assistant with it still set.
  a.launchInProgress = true;
  std::vector<std::string> argv = {a.converterPath, "--watch"};
  if (a.options.exitVapriller) argv.push_back("-q");
  if (SpawnDetached(argv)) {
    uint64_t deadline = EventLoopTick() + a.launchWaitMs;
    for (;;) {
      if (FindConverter()) {
        // A socket that accepts is not enough: the probe must be answered with something other
        // than 0. Otherwise the connection is dropped and tried afresh.
        if (HandOffJob("", "", 0) != 0) {
          a.launchInProgress = false;
          return 0;
        }
        ForgetConverter();
      }
      // Checked only between attempts, so a slow probe can carry the wait past launchWaitMs.
      if (EventLoopTick() >= deadline) break;
      ::usleep(kLaunchPollMs * 1000);
    }
  }
  Say(AssistantString(3));
  EndAssistant(1);
  return 1;
}

void OnJobReply(const JobHandoffRecord& r) {
  AssistantState& a = Assistant();
  // Replies to dropped files do not match the awaited name, so they never remove or rename
  // anything.
  if (a.awaitingReply && r.input == a.awaited) {
    a.awaitingReply = false;
    a.awaited.clear();
    // The print file goes only once its PDF is there.
    if (InSpoolFolder(r.input)) {
      if (r.flag == 0 && PDFExists(r.output)) {
        ::unlink(r.input.c_str());
      } else {
        if (r.flag == 0) Say("no PDF " + r.output + " for " + r.input);
        MarkFailed(r.input);
      }
    }
  }
  // Applies to dropped files too, not just to the awaited one.
  if (a.options.viewPDF && r.flag == 0 && PDFExists(r.output)) OpenInViewer(r.output);
}

void OpenInViewer(const std::string& pdf) {
  // The path is an argument of its own, so blanks and quotes in it need no escaping.
  if (!SpawnDetached({Assistant().options.viewer, pdf})) Say("cannot start the viewer " + Assistant().options.viewer);
}

void OnDropFiles(const std::vector<std::string>& names, int32_t mode) {
  AssistantState& a = Assistant();
  std::vector<std::string> usable;
  for (const auto& n : names) {
    std::string p = MakeAbsolute(n);
    // The PDF's name is tested as well as the file's, as both travel in the request.
    if (Carriable(p) && Carriable(MakePDFPathFor(p)))
      usable.push_back(p);
    else
      Say("cannot hand over " + n + " (the name is too long)");
  }
  if (usable.empty()) return;
  // A failed launch has already ended the assistant, so nothing is queued.
  if (!FindConverter() && LaunchConverter() != 0) return;
  if (HandOffJob("", "", 0) != 0) {
    for (const auto& n : usable) HandOffJob(n, MakePDFPathFor(n), mode);
    return;
  }
  // A refused probe queues the whole drop with its mode; the posted tick retries without waiting
  // for the timer.
  a.queuedDrops.push_back({mode, usable});
  EventLoopPost(AssistantTimerTick);
}

void SendQueuedDrops() {
  AssistantState& a = Assistant();
  if (!FindConverter() && LaunchConverter() != 0) return;
  // Refused: the next tick tries again.
  if (HandOffJob("", "", 0) == 0) return;
  // The queue is emptied only after an accepted probe, so a refusal leaves it intact.
  std::vector<AssistantState::Drop> drops;
  drops.swap(a.queuedDrops);
  for (const auto& d : drops) {
    for (const auto& n : d.names) HandOffJob(n, MakePDFPathFor(n), d.mode);
  }
}

void AssistantTimerTick() {
  AssistantState& a = Assistant();
  if (a.ended || a.launchInProgress) return;
  ReadAssistantSettings(&a.options);
  // Folders named since the start are checked as at the start.
  std::vector<std::string> usable;
  for (const auto& f : a.options.spoolFolders) {
    std::string why;
    if (UsableSpoolFolder(f, &why)) {
      usable.push_back(f);
    } else if (std::find(a.refusedSpool.begin(), a.refusedSpool.end(), f) == a.refusedSpool.end()) {
      a.refusedSpool.push_back(f);
      Say(why);
    }
  }
  a.options.spoolFolders = usable;
  if (!a.queuedDrops.empty()) SendQueuedDrops();
  // A print file that went away meanwhile gets no reply.
  struct stat st;
  // Only ENOENT ends the wait; another error, such as a denied lookup, does not prove that the
  // file is gone.
  if (a.awaitingReply && ::lstat(a.awaited.c_str(), &st) != 0 && errno == ENOENT) {
    a.awaitingReply = false;
    a.awaited.clear();
  }
  // Checked again because sending the queued drops may have tried a launch that failed.
  if (a.ended || a.awaitingReply) return;
  for (const auto& folder : a.options.spoolFolders) {
    for (const auto& path : ListPrintFiles(folder)) {
      if (!Carriable(path)) {
        Say("cannot hand over " + path + " (the name is too long)");
        MarkFailed(path);
        continue;
      }
      PrintFileRecord r{path, ""};
      // A reference into the map, starting at 0 for a new path. The check updates it in place, so
      // the old size is copied first: going from 0 to 30 counts as growth, 30 to 30 does not.
      uint64_t& last = a.lastSizes[path];
      uint64_t before = last;
      if (!IsPrintFileComplete(&r, &last)) {
        // Still growing: look again at the next tick. Empty or unreadable: the next one.
        if (last != before) return;
        continue;
      }
      if (r.output.empty() || r.output.size() >= static_cast<size_t>(kPathField)) {
        Say(r.output.empty() ? "no free PDF name for " + path : "the PDF path for " + path + " is too long");
        MarkFailed(path);
        continue;
      }
      if (!FindConverter() && LaunchConverter() != 0) return;
      // Set before the hand-over so that a ForgetConverter inside HandOffJob clears it again.
      a.awaitingReply = true;
      a.awaited = path;
      if (HandOffJob(path, r.output, a.options.askForDest ? 1 : 0) != 0) {
        // Forgetting the size makes a later file of the same name start from 0.
        a.lastSizes.erase(path);
      } else {
        // Not taken: this ends the wait and leaves the print file in place for a later tick.
        ForgetConverter();
      }
      return;
    }
  }
  // Reached only when no spool file was handed over or is still growing. Nothing is sent for these
  // folders; quorvapr is just started if it is not connected.
  for (const auto& folder : a.options.watchedFolders) {
    if (WatchedFolderHasInput(folder)) {
      if (!FindConverter()) LaunchConverter();
      return;
    }
  }
}

void EndAssistant(int status) {
  AssistantState& a = Assistant();
  // The first status wins: after a failed launch gives 1, a signal does not change it.
  if (!a.ended) a.exitStatus = status;
  a.ended = true;
  EventLoopKillTimer(kTickTimer);
  EventLoopQuit();
}

namespace {

constexpr const char* kUsage =
    "usage: vaprwatch [FILE...]\n"
    "       vaprwatch --help | --version\n"
    "Hands the print files of the spool folders, and the FILEs named, to quorvapr and\n"
    "starts quorvapr --watch when it is not running.\n";

}  // namespace

int AssistantMain(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    } else if (arg == "--version") {
      std::fputs("vaprwatch (Quorinth) " QUORINTH_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    } else if (arg == "--") {
      // After "--" the rest are files, even those that begin with a dash.
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "vaprwatch: unknown option %s\n", arg.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  std::string why;
  std::string runtime = XdgRuntimeFolder(&why);
  if (runtime.empty()) {
    Say(why);
    return 1;
  }
  // One copy per user.
  int lockFd = ::open((runtime + "/vaprwatch.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    Say("cannot open " + runtime + "/vaprwatch.lock");
    return 1;
  }
  // The lock belongs to the open descriptor, so it lasts until exit and a leftover lock file
  // blocks nobody.
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    // Without files a second copy has nothing to lose, so it ends quietly with success.
    if (files.empty()) return 0;
    Say("another vaprwatch is running; the files were not handed over");
    return 1;
  }
  if (!SetUpAssistant(runtime, &why)) {
    Say(why);
    ::close(lockFd);
    return 1;
  }
  AssistantState& a = Assistant();
  EventLoopInit();
  // 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
  EventLoopOnSignal([](int sig) { EndAssistant(sig == SIGINT ? 130 : 143); });
  EventLoopSetTimer(kTickTimer, static_cast<uint32_t>(a.options.interval) * 1000, [](uint32_t) { AssistantTimerTick(); });
  // Named files are a drop without keys.
  if (!files.empty()) OnDropFiles(files, a.options.askForDest ? 2 : 0);
  // A launch that failed for the named files has already ended the assistant, so the loop is not
  // entered.
  if (!a.ended) EventLoopRun();
  ForgetConverter();
  ::close(lockFd);
  return a.exitStatus;
}
