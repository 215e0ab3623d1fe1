// File operators: reading and writing file objects, positions, device and eexec operators.
#pragma once
#include <cstdint>

#include "interp/initreason.h"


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
void InitFileOperators(InitReason reason);
