// Whole writes to a file descriptor: every byte or an error, through short
// writes and interrupted calls (a pipe or a device takes what it can at a time).
#pragma once
#include <cstddef>

// Writes size bytes of data to fd: 0, or the errno of the failure (EIO when
// the descriptor takes nothing).
int WriteAllTo(int fd, const void* data, size_t size);

// Reads in to its end and writes every byte to out: 0, or the errno of the
// failed read or write.
int CopyAllTo(int in, int out);
