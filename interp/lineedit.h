// Line-editing console devices "lineedit" and "statementedit", and the echo operator.
#pragma once
#include <cstdint>

#include "interp/initreason.h"

struct StreamRecord;

// Characters of one chunk of the edit buffer.
constexpr int32_t kEditChunkChars = 12;

// Reads from input until a line is complete (statement 0) or until the
// lines form complete PostScript statements (statement 1), with erase
// (8, 127), reprint (18) and kill-line (21) editing; while echo is on what
// is typed is shown on output. Answers a "LineEdit" stream over the text,
// or null when the input ended before any character. An error state of the
// input raises ioerror.
StreamRecord* EditLine(StreamRecord* input, StreamRecord* output, int32_t statement);

// echo: bool → ; sets the echo of the edit devices (undone by restore).
void EchoOperator();

// Reason 0 adds both devices to the device list, reason 1 defines echo,
// reason 3 takes the devices out of the list.
void InitLineEditDevices(InitReason reason);
