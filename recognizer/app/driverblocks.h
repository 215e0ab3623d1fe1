// The blocks of escape 4313 that the server sends the PDF printer driver:
// kind 9 the output file, kind 10 the settings, kind 14 the options, 2,062
// bytes, little-endian, sent whole.
#pragma once
#include <cstdint>

#include "platform/devicecontext.h"
#include "recognizer/framework/status.h"

constexpr int32_t kDriverBlockBytes = 2062;
constexpr int32_t kDriverPathBytes = 256;  // the path field with its terminating zero
constexpr int32_t kDriverBlockFile = 9, kDriverBlockValues = 10, kDriverBlockOptions = 14;

// The block of a kind as the server fills it (minor version 3, major 1, the
// size at 4 and at 2060), the rest zero.
void FillDriverBlockHead(uint8_t* block, int32_t kind);

// Each sender answers 2 when the block cannot be had (nothing sent), 4 for
// a path that does not fit its field with its terminator (nothing sent, no
// cut name), else the escape's answer when it is 0 or more and 1 when it is
// below 0.
int32_t SendDriverTextBlock(dc::DeviceContext* context, const char* text, int16_t value1, int16_t value2);
int32_t SendDriverValuesBlock(dc::DeviceContext* context, int16_t a1, int16_t a2, int16_t a3, int16_t a4, int16_t a5,
                              int16_t a6, int16_t a7);
int32_t SendDriverOptionsBlock(dc::DeviceContext* context, int16_t b1, int16_t b2, int32_t b3, int16_t b4, int32_t b5,
                               int32_t b6);
// The status of an answer: 0 success, 4 and 15 9073, any other 9076.
Status DriverAnswerStatus(int32_t answer);
