// Path fields of queue entries, hand-over records and list slots: a path of at most 4095 bytes and its NUL.
#pragma once
#include <cstdint>

constexpr int32_t kPathField = 4096;
