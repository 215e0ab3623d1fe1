// Coder errors: the formatted message of a failure.
#include "codecs/error.h"

#include <cstdarg>
#include <cstdio>

namespace codecs {

Error::Error(ErrorKind kind, const char* format, ...) : kind_(kind) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(text_, sizeof text_, format, ap);
  va_end(ap);
}

Error Error::FromList(ErrorKind kind, const char* format, va_list ap) {
  Error e;
  e.kind_ = kind;
  vsnprintf(e.text_, sizeof e.text_, format, ap);
  return e;
}

}  // namespace codecs
