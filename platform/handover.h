// The hand-over socket: SOCK_SEQPACKET on a local path, peers of this user
// only. A frame is a 32-bit little-endian tag and a block; an answer is a
// little-endian int32 alone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Binds and listens (mode 0600; a stale socket file is replaced); -1 on failure.
int HandoverListen(const std::string& path);
// The next connection (close-on-exec and non-blocking: a peer that stops
// reading never stalls the receiver; what it cannot take is dropped), or -1.
int HandoverAccept(int listenFd);
// True when the peer runs as this process's user.
bool HandoverPeerIsOwnUser(int fd);
// A connection to the listener, or -1.
int HandoverConnect(const std::string& path);
bool HandoverSendFrame(int fd, uint32_t tag, const std::vector<uint8_t>& block);
bool HandoverSendAnswer(int fd, int32_t answer);
// One message: its bytes; empty with *closed set when the peer went away,
// empty without it when nothing is there on a non-blocking socket.
std::vector<uint8_t> HandoverReceive(int fd, bool* closed);
// Waits up to timeoutMs for a message; false on timeout.
bool HandoverWaitReadable(int fd, int timeoutMs);

// Little-endian fields.
void PutU32(std::vector<uint8_t>* out, uint32_t v);
uint32_t GetU32(const uint8_t* p);
