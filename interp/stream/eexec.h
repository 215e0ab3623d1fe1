// eexec decryption streams "CryptBin" and "CryptHex", and the "String" stream class eexec reads strings through.
#pragma once
#include <cstdint>

struct StreamRecord;
struct StreamProcs;

// The private words of an eexec stream.
struct EexecStreamData {
  uint32_t sourceTag;   // tag word of the source file object (generation in bits 16-31)
  uint32_t sourceNode;  // its file node
  int32_t heldByte;     // pushed back with UngetChar, or -1
  uint32_t key;         // running decryption key, low 16 bits used
  int32_t endFlag;      // 1: closing ends systemdict on the dictionary stack
};

constexpr uint16_t kEexecInitialKey = 55665;

extern const StreamProcs kCryptBinProcs;
extern const StreamProcs kCryptHexProcs;
extern const StreamProcs kStringStreamProcs;

// What the eexec streams need of the file objects: the stream a file object
// stands for (the closed-file placeholder when stale), closing a source that
// was read to its end (without force), and ending systemdict when it is on
// top of the dictionary stack. Until they are installed a source reads as
// ended.
struct EexecFileProcs {
  StreamRecord* (*sourceStream)(uint32_t tag, uint32_t node);
  void (*closeSource)(uint32_t tag, uint32_t node);
  void (*endSystemDict)();
};
void SetEexecFileProcs(const EexecFileProcs* procs);

// Mode 1 "CryptBin", 0 "CryptHex", other modes fatal. Key 0, no byte held.
// Null when memory is exhausted.
StreamRecord* OpenEexecStream(uint32_t sourceTag, uint32_t sourceNode, int32_t mode);
// 1 for "CryptBin", 0 for "CryptHex"; fatal for any other stream.
int32_t EexecStreamMode(StreamRecord* s);
// 1 when the file object's current stream is an eexec stream.
int32_t FileIsEexecStream(uint32_t tag, uint32_t node);
void SetEexecKey(StreamRecord* s, uint32_t key);
uint32_t GetEexecKey(StreamRecord* s);

// Steps of the eexec operator on a new "CryptBin" stream: skips white space
// in the source, reads four bytes and, when all are hexadecimal digits,
// switches the stream to "CryptHex"; the key becomes that after the four
// lead bytes of the chosen form, starting from initialKey.
void StartEexecDecryption(StreamRecord* s, uint16_t initialKey);

// A "String" stream over a copy of length bytes (the length of the string
// object's tag); null when memory is exhausted.
StreamRecord* OpenEexecStringStream(uint32_t stringTag, const uint8_t* bytes);
