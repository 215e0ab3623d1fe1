// Byte sinks: where the PDF writer puts its bytes, and the sink that keeps them in memory.
#include "pdfcore/bytesink.h"

#include <new>
#include <stdexcept>

namespace pdfcore {

void MemorySink::Write(const void* bytes, size_t count) {
  try {
    bytes_.append(static_cast<const char*>(bytes), count);
  } catch (const std::bad_alloc&) {
    failed_ = true;
  } catch (const std::length_error&) {
    failed_ = true;
  }
}

}  // namespace pdfcore
