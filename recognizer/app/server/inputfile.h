// The input files a job is given, judged before anything reads them: what
// is not a readable page image is refused with a status whose message
// names the file and says what it is. The file is looked at with stat and
// a non-blocking open, so that a FIFO, a socket or a device never holds
// the job up. Standard input ("-") is copied into the work folder first
// and then judged as a file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/app/appstatus.h"
#include "recognizer/image/imagesniff.h"

// How a refusal names standard input.
constexpr const char* kStandardInputName = "standard input";

// -100 when path is a regular, readable file that begins as a page image
// (its kind in *kind when given); else the refusal, with the message
// arguments set to the name (name, or the path when none) and what it is:
//   9041 the file is not there;
//   9042 it cannot be read (the system's reason);
//   9043 a folder, a FIFO, a socket, a device, or a file that is not a
//        page image by its first bytes (a PDF document, a text file, an
//        empty file ...).
// A scanner page path ("sane:...") is not a file and passes; a path of
// 4,096 bytes or more is 9019.
Status CheckInputFile(const char* path, const char* name = nullptr, ImageFileKind* kind = nullptr);

// Whether the status is one of the refusals above: the input cannot be
// read, and a job may go on with its other files.
bool IsInputRefusal(Status status);

// A page image's read that failed, told in the user's file's terms: the
// image input's "file missing" (9040), "not readable" (9095), "read
// failure" (9065) and "not accepted" (9014) share their codes and texts
// with the recognizer's own data files, so for an input file they become
// 9041 or 9042 naming the file (message arguments set). Any other status,
// and any status of a scanner page, is returned as it is.
Status NameImageReadFailure(Status status, const char* path);

// Standard input, read to its end, into a new file of the folder named
// "stdin-NUMBER" with the extension of the page image kind it begins with
// (".bin" for anything else); its path into out. Standard input that is a
// terminal, or closed, is refused with 9043; a stop (stopRequested
// answering true, asked at least twice a second while the data is slow)
// ends the copy with 9026; a write that fails with 9016. Nothing is left
// of a copy that did not end.
Status CopyStandardInput(const char* folder, int32_t number, bool (*stopRequested)(), char* out, size_t outSize);
