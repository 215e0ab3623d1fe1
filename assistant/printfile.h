// Print files in the spool folders: finding them, the completeness test and the PDF names.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PrintFileRecord {
  std::string input;   // the print file
  std::string output;  // its PDF, filled by IsPrintFileComplete
};

// The regular "*.ps" files (any case) of a folder, oldest first.
std::vector<std::string> ListPrintFiles(const std::string& folder);
// Fills r->output (a free name, UniquePDFPath) and answers true when the
// print file may be handed over.
// Without "%%EOF" near its end a file is complete when its size equals
// *lastSize; otherwise *lastSize takes the current size.
bool IsPrintFileComplete(PrintFileRecord* r, uint64_t* lastSize);
// Where a mark starts in the bytes, or npos; after a failed comparison the
// whole run of "%" there is skipped.
size_t FindPercentMark(const std::string& bytes, const std::string& mark);
// The PDF name from a print file's header: the title's name, or `fallback`.
std::string PDFNameFromHeader(const std::string& header, const std::string& fallback);
// A PDF path in `folder` (ending in "/") that no earlier job holds: NAME.pdf,
// else "NAME (2).pdf", "NAME (3).pdf" ..., the first whose PDF and log are
// both free. NAME is cut at a character's start where the file name would
// pass the system's limit. Empty when no number up to 9999 is free.
std::string UniquePDFPath(const std::string& folder, const std::string& name);
// The name cut to at most `limit` bytes, not inside a UTF-8 sequence.
std::string CutName(const std::string& name, size_t limit);
// The file's folder and name with ".pdf".
std::string MakePDFPathFor(const std::string& input);
// The path made absolute against the current folder (nothing resolved).
std::string MakeAbsolute(const std::string& path);
// Everything up to the last "/", and what follows it.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);
