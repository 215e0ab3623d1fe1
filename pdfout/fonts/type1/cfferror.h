// The CFF converter's fatal error: the message of a conversion that cannot go on.
#pragma once
#include <string>

struct CFFFatal {
  std::string message;
};

[[noreturn]] inline void CFFFail(std::string message) { throw CFFFatal{std::move(message)}; }
