// kwString: the owned, growable, NUL-terminated string of the recognizer,
// its buffer in utilPool, growing in steps of 32 characters.
#pragma once
#include <cstdint>

#include "recognizer/framework/datastream.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"

// The capacity a string of n characters gets when it needs a new buffer:
// ((n + 1) rounded down to a multiple of 32) + 32.
constexpr int32_t StringCapacityFor(int32_t n) { return (n + 1) / 32 * 32 + 32; }
// The longest text a string holds (its length is an int16).
constexpr int32_t kStringMaxChars = 32000;

struct kwCapacity {
  uint16_t chars;
};

class kwString {
 public:
  // Empty, capacity 32. A constructor that gets no buffer stores 9011 in
  // ConstructionStatus (the string is then empty, capacity 0); success
  // leaves the word as it is.
  kwString();
  explicit kwString(kwCapacity capacity);
  kwString(const kwString& other);
  explicit kwString(const char* text);
  virtual ~kwString();
  kwString& operator=(const kwString& other) {
    Assign(other);
    return *this;
  }

  virtual void Assign(const kwString& other);
  virtual void AssignText(const char* text);

  // Stored form: an int16 length, then that many characters. Reading a
  // length above 2047 gives 9020; any failure leaves the string empty.
  Status ReadFrom(kwDataStream& stream);
  Status WriteTo(kwDataStream& stream) const;
  kwString& AssignFrom(const kwString& other) {
    Assign(other);
    return *this;
  }

  // Drops the text and takes an empty buffer of exactly that capacity; 9011 (capacity 0) when out of memory.
  Status Reallocate(uint16_t capacity);
  const char* GetText() const { return text_ ? text_ : ""; }
  int16_t GetLength() const { return length_; }
  uint16_t GetCapacity() const { return capacity_; }
  bool IsEmpty() const { return length_ == 0; }
  // The address of a character (not checked).
  char* CharAt(int32_t index) { return text_ + index; }
  // The leading decimal number of the text, 0 without one.
  int32_t ToNumber() const;

  void AppendText(const char* text);
  void Append(const kwString& other);
  void AppendNumber(int16_t value);
  // Appends a "/" (unless the text ends with one) and the other text.
  void AppendPath(const kwString& other);
  void AppendPathText(const char* text);
  bool IsSame(const kwString& other) const;
  bool Differs(const kwString& other) const { return !IsSame(other); }
  // After characters were changed in place.
  void UpdateLength();
  void Clear();
  // A to Z become a to z; other bytes stay.
  void ToLower();
  // Removes one final "/", unless the text is "/" alone.
  void StripTrailingBackslash();
  // The local date: month, separator, day, separator, year (two digits unless fullYear).
  Status SetTimeStamp(const char* separator, bool zeroPad, bool fullYear);
  // Field `index` (from 0) of the text split at runs of separator characters
  // (the text cut to 1023 characters first); 9012 when there are fewer fields.
  Status GetToken(int32_t index, kwString* out, const char* separators) const;

  // The value of a key of the settings file (a group per section), at most
  // 398 characters; 9015 for a missing key or an empty value.
  Status ReadProfile(const char* section, const char* key);
  // Writes the text as the key's value; 9015 when it cannot be kept.
  Status WriteProfile(const char* section, const char* key) const;

  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }

 private:
  // A buffer of capacity + 1 bytes; false (and the string emptied to capacity 0) when none.
  bool TakeBuffer(int32_t capacity);
  void Set(const char* text, int32_t n);
  // The text becomes `head` (n bytes) and `tail` (m bytes); head may be the
  // current text, and either may lie in it.
  void Store(const char* head, int32_t n, const char* tail, int32_t m);

  char* text_ = nullptr;
  int16_t length_ = 0;
  uint16_t capacity_ = 0;
};
