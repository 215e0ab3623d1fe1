// The PDF file writer's errors: what went wrong and, where an object is concerned, its number.
#include "pdfcore/errors.h"

namespace pdfcore {

const char* Error::what() const noexcept {
  switch (kind_) {
    case ErrorKind::Io: return "the PDF file could not be written";
    case ErrorKind::Limit: return "a limit of the PDF file was reached";
    case ErrorKind::Range: return "an object number that was never handed out";
    case ErrorKind::NestedObject: return "an object begun inside another object or a stream";
    case ErrorKind::WrittenTwice: return "an object written twice";
    case ErrorKind::NeverWritten: return "an object number handed out and never written";
  }
  return "PDF writer error";
}

}  // namespace pdfcore
