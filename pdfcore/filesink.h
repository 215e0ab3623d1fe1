// The file sink: a PDF file written front to back with 64-bit offsets, buffered, closed or removed when done.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdfcore/bytesink.h"

namespace pdfcore {

class FileSink final : public ByteSink {
 public:
  // Creates the file (an existing one is cut to length 0); Io when it
  // cannot be made.
  explicit FileSink(std::string path);
  // Closes the file when it is still open; the file stays.
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void Write(const void* bytes, size_t count) override;
  int64_t Position() override { return position_; }
  bool Failed() const override { return failed_; }
  void Flush() override;

  // Moves the position count bytes on without writing them: they read as
  // zeros, and where the file system keeps holes they take no room.
  void Skip(uint64_t count);
  // Flushes and closes; Io when a write or the close failed.
  void Close();
  // Closes and deletes the file (an aborted file).
  void Remove();
  const std::string& Path() const { return path_; }

 private:
  bool WriteAll(const uint8_t* bytes, size_t count);

  std::string path_;
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  int64_t position_ = 0;  // bytes written, buffered and skipped
  bool failed_ = false;
};

}  // namespace pdfcore
