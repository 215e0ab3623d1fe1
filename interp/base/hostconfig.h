// The shell's configuration record and host callbacks, read once at start-up.
#pragma once
#include <cstdint>

// Directory texts searched in order; a null text counts as empty.
struct DirectoryList {
  int32_t count;
  const char* const* texts;
};

// The resource list file name, then the font directories searched for it.
struct ResourceListRecord {
  const char* fileName;
  DirectoryList directories;
};

// The shell's font database, passed through to the output device: its file
// name and the pointer to its folder text.
struct FontDatabaseRecord {
  const char* fileName;
  const char* const* folder;
};

// What the attach procedure gives back.
struct AttachResult {
  void (*runtimeInit)(AttachResult* pair);  // run once the engine has started
  void (*registerPackages)(int32_t argument);  // called with 0 before package set-up
};

// The host's procedures; every one gets the configuration's user data last.
// Slots 4 to 8 may be null.
struct HostCallbackTable {
  // 0: job output, in chunks of at most 100 bytes.
  void (*standardOutput)(const uint8_t* buffer, int32_t count, void* userData);
  // 1: error text of the output device; the interpreter only hands it on.
  void (*errorOutput)(const uint8_t* buffer, int32_t count, void* userData);
  // 2: code 1 interpreter message text (chunks of at most 100 bytes), code 5
  // the VM file named by the text was not found.
  void (*status)(int32_t code, const char* text, int32_t length, void* userData);
  // 3: once per page copy: (0, 0, width and height in pixels, copy word, 0,
  // copies, copies).
  void (*progress)(int32_t a, int32_t b, double width, double height, uint32_t copyWord, int32_t c,
                   int32_t copies, int32_t copiesAgain, void* userData);
  // 4: the host regains control here.
  void (*poll)(void* userData);
  // 5: once, when the VM, the packages and the start-up procedure are in place.
  void (*started)(void* userData);
  // 6: attaches the output device; null for no procedures.
  AttachResult* (*attach)(const DirectoryList* directories,
                          void (*errorOutput)(const uint8_t* buffer, int32_t count, void* userData),
                          FontDatabaseRecord* fontDatabase, void* attachArgument, void* userData);
  // 7: another memory block of up to *byteCount bytes (the host may lower
  // the count), or null.
  void* (*growMemory)(uint32_t* byteCount, void* userData);
  // 8: answers externalcommand; *resultLength is the buffer size in and the
  // answer's length out.
  bool (*query)(const char* command, int32_t commandLength, char* result, int32_t* resultLength,
                void* userData);
  // 9: a fatal system error; does not return. Null ends the process.
  void (*fatal)(uint32_t code, void* userData);
};

// Filled by the shell and read once at start-up.
struct InterpreterConfig {
  const char* vmFileName;
  const DirectoryList* vmSearchList;
  const ResourceListRecord* resourceList;
  FontDatabaseRecord* fontDatabase;
  const DirectoryList* directoryList;
  int32_t pollCount;                // below 10 or above 10000 means 1000
  const uint32_t* pollRequestWord;  // optional
  const char* productName;
  void* attachArgument;
  const char* reservedText;         // not read
  const char* startupFileName;      // empty: none
  const DirectoryList* startupSearchList;
  void* memoryBase;
  uint32_t memoryBytes;
  uint32_t printerArgument1;
  uint32_t printerArgument2;
  HostCallbackTable callbacks;
  void* userData;
};
