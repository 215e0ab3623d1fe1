// The "ASCII Text" output format: the text frames of each page one after the
// other, the lines of a frame keeping their rough vertical spacing and
// indentation, pages parted by a form feed. The file is written under a
// temporary name beside it and takes its name when closed.
#pragma once
#include <cstdint>
#include <cstdio>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/outputformat.h"

class kwDocTextLine;

class kwTextWriter : public kwOutputFormat {
 public:
  explicit kwTextWriter(kwDoc* target);
  // A file still open is given up: the temporary file goes, the old file stays.
  ~kwTextWriter() override;

  // "ASCII Text", "*.txt;" and an empty text.
  void GetFormatInfo(const char** name, const char** filter, const char** extra) override;
  // 9016 when the file cannot be made.
  Status Open(const char* path) override;
  // 9019 without an open file or without the page's text layer; 9016 when writing fails.
  Status WritePage(kwDocObj* page, int16_t progress, int16_t step) override;
  // The file takes its name; 9016 when it cannot be written whole.
  Status Close() override;
  virtual bool HasOptions() const { return false; }
  virtual void ApplyOptions() {}
  // The line's words and spaces; 9016 when writing fails.
  virtual Status WriteLine(kwDocTextLine* line);

  bool IsOpen() const { return file_ != nullptr; }

 private:
  void ReportProgress();
  void Discard();

  FILE* file_ = nullptr;
  uint8_t firstPage_ = 1;
  int16_t progressBase_ = 0;
  int16_t progressStep_ = 0;
  int16_t itemsDone_ = 0;
  int16_t itemCount_ = 0;
  char path_[kHostPathChars] = {};
  char tempPath_[kHostPathChars + 8] = {};
  // Written straight into: the path names a device or a pipe, not a file to replace.
  bool direct_ = false;
};

// The bytes the export writes for one character code: UTF-8, everything but
// plain ASCII mapped to an ASCII look-alike or "_"; symbol fonts map through
// their own table. `out` holds two bytes for a code that stays as it is.
const char* ExportCharText(uint8_t code, bool symbolFont, char* out);
