// Coder errors: the kind of failure and its message.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <exception>

namespace codecs {

// kData: the coded data are damaged or use a form the coder does not take
// (the DCT coders also report their own limits so); kRange: a parameter is
// out of range; kLimit: working memory was refused or a size is beyond the
// coder's limits; kIO: the source or the sink failed, or bytes came after
// the end.
enum class ErrorKind : int32_t { kNone = 0, kData, kRange, kLimit, kIO };

// A failure: its kind and a message (empty when the kind says enough). The
// coders throw it inside and catch it at their interface, where it is kept
// for error(); the one-shot helpers throw it to their caller.
class Error : public std::exception {
 public:
  Error() = default;
  Error(ErrorKind kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The same from an argument list.
  static Error FromList(ErrorKind kind, const char* format, va_list ap) __attribute__((format(printf, 2, 0)));

  ErrorKind kind() const { return kind_; }
  const char* text() const { return text_; }
  const char* what() const noexcept override { return text_; }
  bool failed() const { return kind_ != ErrorKind::kNone; }

 private:
  ErrorKind kind_ = ErrorKind::kNone;
  char text_[160] = {};
};

// The argument type of the messages' %ld conversions.
inline long ErrorArg(int64_t v) { return static_cast<long>(v); }

}  // namespace codecs
