// Test helpers for the PDF back end: an interpreter context with the output package, a temporary folder and a PDF file being written.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "interp/base/errors.h"
#include "interp/base/objects.h"
#include "tests/tempdir.h"

// A core context with package 6 (its name root, operator sets and the
// image's output PostScript) and the host device reaching the folder, which
// is also the temporary streams' folder.
void StartOutputContext(const std::string& folder);

// The name of the error that work raised ("" when none): PostScript errors
// by the name in the error slot.
template <class Work>
std::string RaisedErrorName(Work&& work);
std::string PendingErrorText();

// Runs PostScript text (errors stop it); answers the error's name or "".
std::string RunOutputText(const std::string& text);

// Decoded through the interpreter's own filters (default parameters).
std::string InflateBytes(const std::string& data);
std::string UnLZWBytes(const std::string& data);
std::string UnASCII85Bytes(const std::string& data);

// Writer parameters for a test: the value given as PostScript text.
void SetWriterParam(const char* key, const std::string& value);

// A fixed clock for the identifier digest and the creation date.
void FixOutputClocks(int64_t seconds);
void RestoreOutputClocks();

// The outside checkers: empty when the program is missing.
bool HaveProgram(const std::string& name);
// Whether /usr/bin/python3 imports the modules ("fontTools, pikepdf"): asked
// once a program, as the answer cannot change while the tests run.
bool HavePythonModules(const std::string& modules);
// Runs a command, answering its exit status and what it printed (stdout and stderr).
int32_t RunCapture(const std::string& command, std::string* output);

// Runs a job file's text through psrun --pdf into the folder: the exit
// status; the PDF is folder/name.pdf (SOURCE_DATE_EPOCH fixed). Options
// text, when given, runs as the job's options file; flags are further psrun arguments.
int32_t RunJobToPDF(const std::string& folder, const std::string& name, const std::string& job,
                    std::string* output = nullptr, const std::string& options = "", const std::string& flags = "");
// qpdf's uncompressed form of a PDF ("" without qpdf or on failure).
std::string UncompressedPDF(const std::string& pdf);
// Occurrences of the text.
int32_t CountOf(const std::string& text, const std::string& what);

// A page the outside renderers drew as a binary grey image (P5): one byte a
// pixel, row 0 at the top.
struct GrayPage {
  int width = 0, height = 0;
  std::string pixels;
  bool Dark(int x, int y, int below = 128) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           static_cast<uint8_t>(pixels[static_cast<size_t>(y) * width + x]) < below;
  }
};
// False when the file is not a whole P5 image.
bool ReadGrayPage(const std::string& path, GrayPage* out);

// The value of a "Key:   value" line of pdfinfo's output ("" when missing).
std::string PdfInfoField(const std::string& output, const std::string& key);

class OutputTest : public ::testing::Test {
 protected:
  TempFolder temp;
  void SetUp() override;
  void TearDown() override;
  // Creates the PDF file in the folder (params read as a file creation does).
  std::string CreateFile(const std::string& name = "out.pdf");
};

template <class Work>
std::string RaisedErrorName(Work&& work) {
  HandlerFrame f;
  if (RunProtected(f, work)) return "";
  return PendingErrorText();
}
