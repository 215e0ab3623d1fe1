// Owned strings.
#include "recognizer/framework/kwstring.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/object.h"

namespace {

// Null counts as empty. Longer texts are reported as kStringMaxChars + 1, enough for callers to
// see that the limit is passed while the result still fits the type.
int32_t TextLength(const char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  return n > static_cast<size_t>(kStringMaxChars) + 1 ? kStringMaxChars + 1 : static_cast<int32_t>(n);
}

}  // namespace

// Replaces the buffer and drops the old text. The extra byte holds the terminator, so capacity
// counts characters only. On failure the string is left without a buffer and with capacity 0.
bool kwString::TakeBuffer(int32_t capacity) {
  char* buffer = static_cast<char*>(PoolAlloc(static_cast<size_t>(capacity) + 1, 0, PoolGlobals().utilPool));
  PoolFree(text_);
  text_ = buffer;
  length_ = 0;
  if (!buffer) {
    capacity_ = 0;
    return false;
  }
  capacity_ = static_cast<uint16_t>(capacity);
  buffer[0] = 0;
  return true;
}

// Constructors store only a failure: the word rests at -100, and a later
// member's success must not hide an earlier member's failure.
kwString::kwString() {
  CountObjectCreated(kCountString);
  if (!TakeBuffer(32)) ConstructionStatus() = kStatusNoMemory;
}

kwString::kwString(kwCapacity capacity) {
  CountObjectCreated(kCountString);
  if (!TakeBuffer(capacity.chars)) ConstructionStatus() = kStatusNoMemory;
}

kwString::kwString(const kwString& other) {
  CountObjectCreated(kCountString);
  if (!TakeBuffer(StringCapacityFor(other.length_))) {
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  std::memcpy(text_, other.GetText(), static_cast<size_t>(other.length_) + 1);
  length_ = other.length_;
}

kwString::kwString(const char* text) {
  CountObjectCreated(kCountString);
  int32_t n = TextLength(text);
  // A text over the limit is not shortened: the object gets no buffer, and the caller learns of it
  // through the construction status.
  if (n > kStringMaxChars) {
    ConstructionStatus() = kStatusLimit;
    return;
  }
  if (!TakeBuffer(StringCapacityFor(n))) {
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  // With n at 0 the text may be null; TakeBuffer has already written the terminator.
  if (n) std::memcpy(text_, text, static_cast<size_t>(n) + 1);
  length_ = static_cast<int16_t>(n);
}

kwString::~kwString() {
  PoolFree(text_);
  CountObjectDestroyed(kCountString);
}

void kwString::Set(const char* text, int32_t n) {
  if (n == 0) {
    if (text_) text_[0] = 0;
    length_ = 0;
    return;
  }
  // A text that is too long leaves the present content as it was.
  if (n > kStringMaxChars) {
    ConstructionStatus() = kStatusLimit;
    return;
  }
  Store(text, n, nullptr, 0);
}

// Callers have already checked n + m against the limit. Head may be text_ itself, which is how
// AppendText keeps the present content in front.
void kwString::Store(const char* head, int32_t n, const char* tail, int32_t m) {
  int32_t need = StringCapacityFor(n + m);
  if (text_ && capacity_ >= need) {
    // The pieces may overlap this buffer, hence memmove; the terminator is written last, after
    // both are in place.
    if (head != text_) std::memmove(text_, head, static_cast<size_t>(n));
    if (m) std::memmove(text_ + n, tail, static_cast<size_t>(m));
    text_[n + m] = 0;
    length_ = static_cast<int16_t>(n + m);
    return;
  }
  // The new buffer is filled before the old one goes: the text may lie in it.
  char* buffer = static_cast<char*>(PoolAlloc(static_cast<size_t>(need) + 1, 0, PoolGlobals().utilPool));
  if (!buffer) {
    ConstructionStatus() = kStatusNoMemory;
    PoolFree(text_);
    text_ = nullptr;
    length_ = 0;
    capacity_ = 0;
    return;
  }
  if (n) std::memcpy(buffer, head, static_cast<size_t>(n));
  if (m) std::memcpy(buffer + n, tail, static_cast<size_t>(m));
  buffer[n + m] = 0;
  PoolFree(text_);
  text_ = buffer;
  capacity_ = static_cast<uint16_t>(need);
  length_ = static_cast<int16_t>(n + m);
}

void kwString::Assign(const kwString& other) { Set(other.GetText(), other.length_); }

void kwString::AssignText(const char* text) { Set(text, TextLength(text)); }

Status kwString::Reallocate(uint16_t capacity) { return TakeBuffer(capacity) ? kStatusOk : kStatusNoMemory; }

// Text without leading digits gives 0. Where long is wider than 32 bits the clamps take effect:
// "3000000000" gives 2147483647.
int32_t kwString::ToNumber() const {
  errno = 0;
  long v = std::strtol(GetText(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void kwString::AppendText(const char* text) {
  int32_t m = TextLength(text);
  if (m == 0) return;
  int32_t n = length_;
  if (n + m > kStringMaxChars) {
    ConstructionStatus() = kStatusLimit;
    return;
  }
  Store(text_, n, text, m);
}

void kwString::Append(const kwString& other) {
  if (&other == this) {
    // Appending from a copy keeps the source apart from the buffer being extended.
    kwString copy(*this);
    TakeConstructionStatus();
    AppendText(copy.GetText());
    return;
  }
  AppendText(other.GetText());
}

void kwString::AppendNumber(int16_t value) {
  char digits[8];
  // Widened to 32 bits so that -32768 can be negated. Digits come out lowest first and are
  // reversed below: -120 yields 0, 2, 1 and then "-120".
  int32_t v = value, i = 0;
  bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[i++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  char text[9];
  int32_t k = 0;
  if (negative) text[k++] = '-';
  while (i) text[k++] = digits[--i];
  text[k] = 0;
  AppendText(text);
}

void kwString::AppendPathText(const char* text) {
  // Adds a slash only where none ends the string, so "a" and "a/" both give "a/b" for "b". An
  // empty string gets a leading slash.
  if (length_ == 0 || text_[length_ - 1] != '/') AppendText("/");
  AppendText(text);
}

void kwString::AppendPath(const kwString& other) {
  // The copy is needed when other is this same string, since adding the slash would change the
  // text still to be appended.
  kwString copy(other);
  TakeConstructionStatus();
  AppendPathText(copy.GetText());
}

bool kwString::IsSame(const kwString& other) const { return std::strcmp(GetText(), other.GetText()) == 0; }

void kwString::UpdateLength() {
  if (!text_) return;
  // The search stops at capacity_, so a buffer without a terminator is cut there; the extra byte
  // makes text_[capacity_] writable.
  size_t n = strnlen(text_, capacity_);
  text_[n] = 0;
  length_ = static_cast<int16_t>(n);
}

void kwString::Clear() {
  if (text_) text_[0] = 0;
  length_ = 0;
}

void kwString::ToLower() {
  for (int32_t i = 0; i < length_; ++i)
    if (text_[i] >= 'A' && text_[i] <= 'Z') text_[i] = static_cast<char>(text_[i] - 'A' + 'a');
}

void kwString::StripTrailingBackslash() {
  // The character removed is a forward slash, and just one of them: "a//" becomes "a/". A lone "/"
  // stays.
  if (length_ > 1 && text_[length_ - 1] == '/') text_[--length_] = 0;
}

Status kwString::SetTimeStamp(const char* separator, bool zeroPad, bool fullYear) {
  std::tm t = RecognizerLocalTime();
  // The order is month, day, year: 5 March 2021 with "-", padding and a short year gives
  // "03-05-21".
  int32_t parts[3] = {t.tm_mon + 1, t.tm_mday, fullYear ? t.tm_year + 1900 : (t.tm_year + 1900) % 100};
  const char* sep = separator ? separator : "";
  char text[64];
  size_t at = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (i) at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, "%.8s", sep));
    at += static_cast<size_t>(std::snprintf(text + at, sizeof text - at, zeroPad ? "%02d" : "%d", parts[i]));
    // snprintf returns the length it wanted to write, so the offset is held inside the buffer.
    if (at >= sizeof text) at = sizeof text - 1;
  }
  AssignText(text);
  return kStatusOk;
}

// Fields count from 0, and a run of separators counts as one: in "a,,b" field 1 is "b". The work
// is done on a copy cut to 1023 characters, so this string is not altered. Without separators the
// whole text is field 0.
Status kwString::GetToken(int32_t index, kwString* out, const char* separators) const {
  char work[1024];
  std::snprintf(work, sizeof work, "%.1023s", GetText());
  const char* seps = separators ? separators : "";
  char* at = work;
  for (int32_t field = 0;; ++field) {
    at += std::strspn(at, seps);
    if (*at == 0) return kStatusBadArgument;
    char* end = at + std::strcspn(at, seps);
    if (field == index) {
      *end = 0;
      out->AssignText(at);
      return kStatusOk;
    }
    // Stops at the terminator, as stepping to end + 1 would leave the text.
    if (*end == 0) return kStatusBadArgument;
    at = end + 1;
  }
}
