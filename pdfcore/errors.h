// The PDF file writer's errors: what went wrong and, where an object is concerned, its number.
#pragma once
#include <cstdint>
#include <exception>

namespace pdfcore {

enum class ErrorKind : int32_t {
  Io,            // the sink refused bytes, or the file could not be made or closed
  Limit,         // no more object numbers, a position the sink cannot tell or the table cannot hold, no memory
  Range,         // an object number that was never handed out
  NestedObject,  // an object begun while an object or a stream is open
  WrittenTwice,  // an object number written a second time
  NeverWritten,  // a number handed out and never written, found when the cross-reference table is made
};

class Error : public std::exception {
 public:
  explicit Error(ErrorKind kind, int64_t number = 0) noexcept : kind_(kind), number_(number) {}
  ErrorKind Kind() const noexcept { return kind_; }
  // The object number the error concerns (0 when none does).
  int64_t Number() const noexcept { return number_; }
  const char* what() const noexcept override;

 private:
  ErrorKind kind_;
  int64_t number_;
};

}  // namespace pdfcore
