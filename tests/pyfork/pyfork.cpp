// pyfork ARGS...: "python3 ARGS..." run by the tests' resident python3
// (tests/pyfork/pyfork.py) whose socket QUOR_PYFORK_SOCKET names, with this
// program's folder, environment and standard input, output and error; it ends
// as the run ended. Without the variable, or when the socket does not answer,
// it becomes /usr/bin/python3 with the same arguments.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr char kPython[] = "/usr/bin/python3";

[[noreturn]] void BecomePython(char** argv) {
  argv[0] = const_cast<char*>(kPython);
  ::execv(kPython, argv);
  std::fprintf(stderr, "pyfork: cannot run %s: %s\n", kPython, std::strerror(errno));
  std::exit(127);
}

int Connect(const char* path) {
  sockaddr_un address{};
  if (std::strlen(path) >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The request: its size, then NUL-ended items: the argument count, the
// environment's count, the arguments, the folder, the environment.
std::string Request(int argc, char** argv) {
  std::vector<std::string> items;
  size_t envc = 0;
  while (environ[envc]) ++envc;
  items.push_back(std::to_string(argc - 1));
  items.push_back(std::to_string(envc));
  for (int i = 1; i < argc; ++i) items.push_back(argv[i]);
  std::vector<char> folder(4096);
  while (!::getcwd(folder.data(), folder.size())) {
    if (errno != ERANGE) return "";
    folder.resize(folder.size() * 2);
  }
  items.push_back(folder.data());
  for (size_t i = 0; i < envc; ++i) items.push_back(environ[i]);
  std::string body;
  for (const std::string& item : items) {
    if (item.find('\0') != std::string::npos) return "";
    body += item;
    body += '\0';
  }
  uint32_t size = static_cast<uint32_t>(body.size());
  std::string request(4, '\0');
  for (int i = 0; i < 4; ++i) request[i] = static_cast<char>(size >> (8 * i));
  return request + body;
}

// Sends the request with standard input, output and error attached to its first bytes.
bool Send(int fd, const std::string& request) {
  int fds[3] = {0, 1, 2};
  char control[CMSG_SPACE(sizeof fds)] = {};
  iovec io{const_cast<char*>(request.data()), 4};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof fds);
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  ssize_t n;
  while ((n = ::sendmsg(fd, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (n != 4) return false;
  for (size_t at = 4; at < request.size();) {
    n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = std::getenv("QUOR_PYFORK_SOCKET");
  if (!path || !*path) BecomePython(argv);
  const std::string request = Request(argc, argv);
  if (request.empty()) BecomePython(argv);
  int fd = Connect(path);
  if (fd < 0) BecomePython(argv);
  if (!Send(fd, request)) {
    // Nothing of the run has started: python3 itself runs it.
    ::close(fd);
    BecomePython(argv);
  }
  // The run's wait status, once it has ended.
  unsigned char reply[4];
  size_t got = 0;
  while (got < sizeof reply) {
    ssize_t n = ::read(fd, reply + got, sizeof reply - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < sizeof reply) {
    std::fprintf(stderr, "pyfork: the resident python3 ended before the run did\n");
    return 125;
  }
  int status = static_cast<int>(static_cast<uint32_t>(reply[0]) | static_cast<uint32_t>(reply[1]) << 8 |
                                static_cast<uint32_t>(reply[2]) << 16 | static_cast<uint32_t>(reply[3]) << 24);
  if (WIFSIGNALED(status)) {
    // Ended as the run ended: by the same signal.
    std::signal(WTERMSIG(status), SIG_DFL);
    std::raise(WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
