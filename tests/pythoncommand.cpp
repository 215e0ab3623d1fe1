// The resident python3 of a test program (tests/pyfork/pyfork.py) and the command of its client.
#include "tests/pythoncommand.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tests/testsupport.h"

extern char** environ;

namespace {

constexpr char kPython[] = "/usr/bin/python3";

pid_t g_server = -1;
pid_t g_starter = -1;
std::string g_folder;

// At the program's end (not a forked child's): the resident python3 ends and its socket goes.
void StopServer() {
  if (g_server <= 0 || ::getpid() != g_starter) return;
  ::kill(g_server, SIGTERM);
  while (::waitpid(g_server, nullptr, 0) < 0 && errno == EINTR) {
  }
  g_server = -1;
  ::unlink((g_folder + "/socket").c_str());
  ::rmdir(g_folder.c_str());
}

// Starts the resident python3 on a socket in a fresh folder; the client's
// command, or kPython when it does not answer "ready".
std::string StartServer() {
  const std::string client = BuildDir() + "/tests/pyfork";
  if (::access(client.c_str(), X_OK) != 0 || ::access(kPython, X_OK) != 0) return kPython;
  char folder[] = "/tmp/quorpyfork-XXXXXX";
  if (!::mkdtemp(folder)) return kPython;
  g_folder = folder;
  const std::string socket = g_folder + "/socket", script = SourceDir() + "/tests/pyfork/pyfork.py";
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ::rmdir(folder);
    return kPython;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
  const char* argv[] = {kPython, script.c_str(), socket.c_str(), nullptr};
  pid_t pid = -1;
  int e = posix_spawn(&pid, kPython, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  std::string said;
  char buffer[64];
  ssize_t n;
  while (e == 0 && said.find('\n') == std::string::npos &&
         ((n = ::read(ready[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) said.append(buffer, static_cast<size_t>(n));
  ::close(ready[0]);
  if (e != 0 || said != "ready\n") {
    if (e == 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    ::unlink(socket.c_str());
    ::rmdir(folder);
    return kPython;
  }
  g_server = pid;
  g_starter = ::getpid();
  std::atexit(StopServer);
  ::setenv("QUOR_PYFORK_SOCKET", socket.c_str(), 1);
  return client;
}

}  // namespace

const std::string& PythonCommand() {
  // The resident python3 costs about what three starts of Python with its
  // imports cost: a program that asks for Python once or twice does better
  // with plain starts.
  static const std::string plain = kPython;
  static std::string command;
  static int calls = 0;
  if (command.empty() && ++calls == 3) command = StartServer();
  return command.empty() ? plain : command;
}
