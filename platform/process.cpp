// posix_spawnp and execv over argument vectors.
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace {

std::vector<char*> Pointers(const std::vector<std::string>& argv) {
  std::vector<char*> p;
  for (const auto& a : argv) p.push_back(const_cast<char*>(a.c_str()));
  p.push_back(nullptr);
  return p;
}

}  // namespace

int SpawnProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  auto p = Pointers(argv);
  pid_t pid = -1;
  if (posix_spawnp(&pid, p[0], nullptr, nullptr, p.data(), environ) != 0) return -1;
  return pid;
}

namespace {

// The program itself, in the process that runs it: input from /dev/null; a
// failed exec reports its errno through `report`.
[[noreturn]] void RunProgram(const std::vector<char*>& p, int report) {
  int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) {
    ::dup2(null, 0);
    if (null != 0) ::close(null);
  }
  ::execvp(p[0], p.data());
  int e = errno;
  ssize_t w = ::write(report, &e, sizeof e);
  (void)w;
  _exit(127);
}

// Starts the program in a session of its own, no child of this process. With
// `endFd`, a watcher between the two waits for the program and writes its wait
// status into a pipe whose reading end *endFd gets. False when the program
// could not be started.
bool StartDetached(const std::vector<std::string>& argv, int* endFd) {
  if (argv.empty()) return false;
  auto p = Pointers(argv);
  // Whoever runs the program reports a failed exec through this pipe; a clean exec closes it.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  int end[2] = {-1, -1};
  if (endFd && ::pipe2(end, O_CLOEXEC) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  auto closeAll = [&] {
    for (int fd : {fds[0], fds[1], end[0], end[1]})
      if (fd >= 0) ::close(fd);
  };
  pid_t child = ::fork();
  if (child < 0) {
    closeAll();
    return false;
  }
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    if (!endFd) RunProgram(p, fds[1]);
    // The watcher: the program is its child; its end goes into the pipe.
    ::close(end[0]);
    pid_t program = ::fork();
    if (program < 0) {
      int e = errno;
      ssize_t w = ::write(fds[1], &e, sizeof e);
      (void)w;
      _exit(1);
    }
    if (program == 0) RunProgram(p, fds[1]);
    ::close(fds[1]);
    // This process may have gone when the program ends: the write then fails quietly.
    ::signal(SIGPIPE, SIG_IGN);
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    ssize_t w = ::write(end[1], &status, sizeof status);
    (void)w;
    _exit(0);
  }
  ::close(fds[1]);
  if (end[1] >= 0) ::close(end[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  while ((n = ::read(fds[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
  if (!endFd) return started;
  if (!started) {
    ::close(end[0]);
    return false;
  }
  *endFd = end[0];
  return true;
}

}  // namespace

bool SpawnDetached(const std::vector<std::string>& argv) { return StartDetached(argv, nullptr); }

int SpawnDetachedWatched(const std::vector<std::string>& argv) {
  int fd = -1;
  return StartDetached(argv, &fd) ? fd : -1;
}

bool DetachedEndedWell(int fd) {
  int status = 0;
  ssize_t n;
  while ((n = ::read(fd, &status, sizeof status)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  // Without a status (the watcher was killed) nothing says the program failed.
  if (n != static_cast<ssize_t>(sizeof status)) return true;
  return !WIFEXITED(status) || WEXITSTATUS(status) == 0;
}

void ExecProgram(const std::string& path, const std::vector<std::string>& argv) {
  auto p = Pointers(argv);
  ::execv(path.c_str(), p.data());
}

std::string OwnProgramPath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}
