// Interim reading of a document file's font table before each page (the
// document files will load it into the document font table): -100, nothing read.
#pragma once

#include "recognizer/framework/status.h"
#include "recognizer/image/filespec.h"

inline Status ReadDocFontTable(const kwFileSpec&) { return kStatusOk; }
