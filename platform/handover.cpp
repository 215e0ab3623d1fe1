// The hand-over socket over AF_UNIX SOCK_SEQPACKET.
#include "platform/handover.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A message never exceeds this (a second-instance block with its text).
constexpr size_t kLargestMessage = 1 << 20;

// The path must be shorter than sun_path, so that the zero fill leaves an ending zero: with 108
// bytes, 107 is the longest path.
bool Address(const std::string& path, sockaddr_un* a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  if (path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.c_str(), path.size());
  return true;
}

}  // namespace

// Lowest byte first, whatever the machine: 0x01020304 is written as 04 03 02 01.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller must provide four readable bytes. Each is widened before its shift, as a high top
// byte would overflow an int.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int HandoverListen(const std::string& path) {
  sockaddr_un a;
  if (!Address(path, &a)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());
  // The socket file is created with mode 0600. The mask belongs to the whole process, so it is put
  // back right after bind.
  mode_t old = ::umask(0177);
  int r = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::umask(old);
  if (r != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The accepted socket does not block, so HandoverReceive can return with nothing read.
int HandoverAccept(int listenFd) {
  for (;;) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

bool HandoverPeerIsOwnUser(int fd) {
  ucred c{};
  socklen_t n = sizeof c;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) != 0) return false;
  return c.uid == ::getuid();
}

int HandoverConnect(const std::string& path) {
  sockaddr_un a;
  if (!Address(path, &a)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Tag and block go out in one send, since each send is one message on this socket type.
// MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE.
bool HandoverSendFrame(int fd, uint32_t tag, const std::vector<uint8_t>& block) {
  std::vector<uint8_t> m;
  PutU32(&m, tag);
  m.insert(m.end(), block.begin(), block.end());
  for (;;) {
    ssize_t n = ::send(fd, m.data(), m.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(m.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool HandoverSendAnswer(int fd, int32_t answer) {
  std::vector<uint8_t> m;
  PutU32(&m, static_cast<uint32_t>(answer));
  return ::send(fd, m.data(), m.size(), MSG_NOSIGNAL) == 4;
}

// An empty result with closed false means nothing has arrived yet; with closed true the connection
// ended or failed.
std::vector<uint8_t> HandoverReceive(int fd, bool* closed) {
  *closed = false;
  std::vector<uint8_t> m(kLargestMessage + 1);
  for (;;) {
    // MSG_TRUNC returns the message's full length even when the buffer held less, which shows that
    // it was cut.
    ssize_t n = ::recv(fd, m.data(), m.size(), MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {};
    if (n <= 0) {
      *closed = true;
      return {};
    }
    // A message larger than any frame is kept cut, so that its size is wrong.
    m.resize(static_cast<size_t>(n) > m.size() ? m.size() : static_cast<size_t>(n));
    return m;
  }
}

bool HandoverWaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    // Also true when the peer has hung up; the next receive then reports it.
    return r > 0;
  }
}
