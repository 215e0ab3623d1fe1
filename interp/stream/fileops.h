// File operators, hexadecimal reading and the line-feed skip after a carriage return.
#pragma once
#include <cstdint>

struct StreamProcs;
struct StreamRecord;

// Decodes pairs of hexadecimal digits (first digit high) into buffer, at
// most length bytes. Stop 0 skips every other byte; stop 1 skips white space
// and ends at any other byte, which is pushed back. A lone last digit gives
// a byte with that digit high. Answers the bytes stored.
int32_t StreamReadHex(StreamRecord* s, uint8_t* buffer, int32_t length, int32_t stop);

// After a carriage return ended a line: drops a line feed that follows,
// deciding at the next access when no byte is buffered yet.
void SkipLineFeedAfterCR(StreamRecord* s);
// The stream's class table, also while the line-feed skip stands in front
// of it (code that tells classes apart by their tables asks this).
const StreamProcs* StreamClassProcs(const StreamRecord* s);

// --- operators --------------------------------------------------------------------

void FileOperator();
void CloseFileOperator();
void ReadOperator();
void WriteOperator();
void ReadStringOperator();
void WriteStringOperator();
void ReadHexStringOperator();
void WriteHexStringOperator();
void ReadLineOperator();
void BytesAvailableOperator();
void FlushOperator();
void FlushFileOperator();
void ResetFileOperator();
void StatusOperator();
void CurrentFileOperator();
void FilePositionOperator();
void SetFilePositionOperator();
void PrintOperator();
void DeleteFileOperator();
void RenameFileOperator();
void FileNameForAllOperator();
void DevForAllOperator();
void DevStatusOperator();
void DevFormatOperator();
void DevMountOperator();
void DevDismountOperator();
// eexec: decrypts the rest of a file, or a string, and executes it with
// systemdict on the dictionary stack until the decrypting file is closed.
void EexecOperator();
// input-file output-file → : installs the context's standard files and makes their streams the interpreter's standard streams.
void SetStdFilesOperator();

// Reason 1 installs the operators' handlers in the language sets.
void InitFileOperators(int32_t reason);
