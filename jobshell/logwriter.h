// Log files: opened for appending or made anew, written whole, and a long log cut down to its last part.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A log opened for appending (made when missing), or -1.
int OpenLogForAppend(const std::string& path);
// A log made anew (one of that name is emptied), or -1.
int CreateLog(const std::string& path);
// Writes every byte; false when a write failed (the rest is dropped).
bool WriteLogText(int fd, const char* text, size_t length);
// Closes a handle that is not -1 and sets it to -1.
void CloseLog(int* fd);
// Keeps the log open on *fd at `path` short: above `limit` bytes it becomes
// `head` and its last `keep` bytes, written to `scratch` and renamed over it
// (the old log stays whole unless that copy is complete), and *fd is opened
// for appending again. When its size cannot be read, or the log cannot be
// read or the scratch file made, *fd stays closed.
void TrimLog(int* fd, const std::string& path, const std::string& scratch, const std::string& head, int64_t limit,
             int64_t keep);
