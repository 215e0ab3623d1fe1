// The implementations behind the recognizer's calls into the application
// (hostservices.h), registered by InstallAppServices; callers use the calls.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class ShellView;

namespace appimpl {

const char* ModuleFolderText();
const char* TempFolder();
const char* WorkTempFolder();
ShellView* MainWindowHandle();
void SetMainWindowHandle(ShellView* view);
Status SetLastStatus(Status code);
Status GetLastStatus(bool reset);
uint64_t DiskFreeBytes(const char* path);
// drawing.cpp
int32_t MulDivShort(int32_t a, int32_t b, int32_t c);

// w3util.cpp
const char* PluginsFolder(bool trailing);
bool TestFileExists(const char* path);
bool TestFileReadable(const char* path);
bool TestFileWritable(const char* path);
Status CopyOneFile(const char* newName, const char* existingName);
bool IsWin32Executable(const char* path);
void PumpMessages(bool force);
bool IsWindowsNT();
bool IsWin32s();
void ResetUtilityState();

// pdfexporter.cpp
Status AddOutputFormatRows();

}  // namespace appimpl
