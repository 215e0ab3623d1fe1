// The stream formatter and the stream scanner.
#include "interp/stream/format.h"

#include <cstring>

#include "interp/base/bytes.h"
#include "interp/base/numconv.h"
#include "interp/stream/stream.h"

namespace {

// Arguments travel through the helpers in one place.
struct ArgList {
  // A va_list handed on by value is indeterminate in the caller once the callee has used va_arg.
  // Wrapped in a struct and passed by reference, it lets each helper take its argument and leaves
  // the next one for the directive that follows.
  va_list ap;
};

// Limits on stored output: SPrintf keeps at most 32767 bytes whatever size it is given,
// FormatToNewString cuts formatted text at 500, and "%s" without a precision stops after 32767
// bytes.
constexpr int32_t kSPrintfWindow = 32767;
constexpr int32_t kNewStringWindow = 500;
constexpr int32_t kDefaultTextPrecision = 32767;

inline bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
inline bool IsScanWhite(int32_t c) { return c == ' ' || c == '\t' || c == '\n'; }

// --- stream output --------------------------------------------------------------------

struct Output {
  // The count goes up for each byte offered, stored or not, so a truncated SPrintf still answers
  // the full length. It has 64 bits because widths and precisions can each approach the 32-bit
  // limit.
  StreamRecord* stream;
  int64_t count;
};

void Put(Output& o, int32_t c) {
  // The result is not looked at here; FormatToStream tests the stream's error flag once at the
  // end.
  StreamPutChar(c & 0xFF, o.stream);
  ++o.count;
}

void PutRun(Output& o, int32_t c, int64_t n) {
  for (; n > 0; --n) Put(o, c);
}

void PutText(Output& o, const char* t, int64_t n) {
  for (int64_t i = 0; i < n; ++i) Put(o, static_cast<uint8_t>(t[i]));
}

struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  bool caret = false;
  bool wide = false;  // "l": 64-bit integer arguments
  int32_t width = 0;
  // -1 means that no precision was given, which differs from an explicit 0.
  int32_t precision = -1;
};

// The pieces of one field: sign or base prefix, integer zero padding, the
// body, trailing zero fill and the exponent part.
struct Field {
  // The pointers are borrowed, often from locals of the formatting function, so PutField must run
  // before that function returns.
  const char* prefix = "";
  int32_t prefixLength = 0;
  int64_t zeros = 0;
  const char* body = "";
  int64_t bodyLength = 0;
  int64_t fill = 0;
  const char* exponent = "";
  int32_t exponentLength = 0;
};

void PutField(Output& o, const Directive& d, const Field& f) {
  // Example: width 8 with a one-byte prefix, two zeros and three digits gives length 6 and two
  // blanks, placed before the prefix or, with "-", after everything. A field longer than the width
  // is never cut.
  int64_t length = f.prefixLength + f.zeros + f.bodyLength + f.fill + f.exponentLength;
  int64_t pad = d.width > length ? d.width - length : 0;
  if (!d.left) PutRun(o, ' ', pad);
  PutText(o, f.prefix, f.prefixLength);
  PutRun(o, '0', f.zeros);
  PutText(o, f.body, f.bodyLength);
  PutRun(o, '0', f.fill);
  PutText(o, f.exponent, f.exponentLength);
  if (d.left) PutRun(o, ' ', pad);
}

void FormatInteger(Output& o, const Directive& d, char conversion, ArgList& args) {
  bool isSigned = conversion == 'd' || conversion == 'D';
  uint32_t base = 10;
  const char* alphabet = kLowerDigits;
  if (conversion == 'o' || conversion == 'O') base = 8;
  if (conversion == 'x') base = 16;
  if (conversion == 'X') {
    base = 16;
    alphabet = kUpperDigits;
  }
  uint64_t magnitude;
  bool negative = false;
  if (isSigned) {
    // The argument must be taken with the size the caller passed, since a wrong size would shift
    // all arguments after it. Only the chosen branch of the conditional consumes one.
    int64_t v = d.wide ? va_arg(args.ap, int64_t) : va_arg(args.ap, int32_t);
    negative = v < 0;
    // Negating in unsigned arithmetic keeps the most negative value defined: INT64_MIN becomes
    // 2^63.
    magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  } else {
    magnitude = d.wide ? va_arg(args.ap, uint64_t) : va_arg(args.ap, uint32_t);
  }
  // The longest text is a 64-bit value in octal, 22 digits.
  char digits[24];
  int32_t n = UnsignedDigits(magnitude, base, alphabet, digits);

  Field f;
  if (isSigned) {
    if (negative) {
      f.prefix = "-";
    } else if (d.plus) {
      f.prefix = "+";
    } else if (d.space) {
      f.prefix = " ";
    }
  }
  // Base 16 occurs only with unsigned conversions, so this cannot overwrite a sign.
  if (d.alternate && n > 0 && base == 16) f.prefix = conversion == 'X' ? "0X" : "0x";
  f.prefixLength = StringLength(f.prefix);

  int64_t precision = d.precision < 0 ? 1 : d.precision;
  // The "0" flag is turned into a precision, so the zeros fall between prefix and digits. For
  // "%08d" and -42 the precision becomes 7, two digits are there, five zeros are added, and the
  // result is "-0000042". The larger of this and an explicit precision wins.
  if (d.zero && d.width - f.prefixLength > precision) precision = d.width - f.prefixLength;
  // "#" with octal guarantees a leading zero: 8 has the digits "10", so precision 1 rises to 3 and
  // the output is "010". When the precision already exceeds the digit count, the zero is there
  // anyway.
  if (d.alternate && base == 8 && precision <= n) precision = n + 1;
  f.zeros = precision > n ? precision - n : 0;
  f.body = digits;
  f.bodyLength = n;
  PutField(o, d, f);
}

void FormatCharacter(Output& o, const Directive& d, ArgList& args) {
  int64_t v = d.wide ? va_arg(args.ap, int64_t) : va_arg(args.ap, int32_t);
  char c = static_cast<char>(v & 0xFF);
  Field f;
  f.body = &c;
  // The length is explicit, so a zero byte is written like any other character.
  f.bodyLength = 1;
  PutField(o, d, f);
}

void FormatText(Output& o, const Directive& d, ArgList& args) {
  const char* t = va_arg(args.ap, const char*);
  if (!t) t = "(null)";
  // The limit is tested before the byte is read, so with a precision the text need not end in a
  // zero byte. The "(null)" substitute is cut by the precision too.
  int32_t limit = d.precision < 0 ? kDefaultTextPrecision : d.precision;
  int32_t n = 0;
  while (n < limit && t[n]) ++n;
  Field f;
  f.body = t;
  f.bodyLength = n;
  PutField(o, d, f);
}

// --- floating point -----------------------------------------------------------------------

// Room for the integer digits of the largest double, the point and the
// explicit fraction digits; further positions are zero fill.
constexpr int32_t kBodySize = 420;

struct Body {
  char text[kBodySize];
  int32_t length = 0;
  void Add(char c) {
    // Characters past the array are dropped, so bounds hold here and callers need not check them.
    if (length < kBodySize) text[length++] = c;
  }
};

// The fixed form of the digits (value 0.D x 10^point) with places digits
// after the point; digits past those given are zeros, and the fraction
// positions past the given digits become fill.
void FixedForm(const char* digits, int32_t n, int32_t point, int64_t places, bool showPoint, Body& b,
               int64_t& fill) {
  // Example: digits "12345", point 2 and 5 places give "12", the point and "345", with fill 2,
  // thus "12.34500". With digits "12", point -2 and 4 places the first two indexes are negative
  // and yield zeros, thus "0.0012".
  if (point <= 0) {
    b.Add('0');
  } else {
    // When the point lies beyond the digits, the integer part is padded: "5" with point 3 becomes
    // "500".
    for (int32_t k = 0; k < point; ++k) b.Add(k < n ? digits[k] : '0');
  }
  if (showPoint) b.Add('.');
  int64_t covered = static_cast<int64_t>(n) - point;
  if (covered < 0) covered = 0;
  int64_t explicitPlaces = places < covered ? places : covered;
  for (int64_t j = 1; j <= explicitPlaces; ++j) {
    int64_t index = point - 1 + j;
    b.Add(index >= 0 ? digits[index] : '0');
  }
  fill = places - explicitPlaces;
}

// "^": trailing zeros after the point go, and the point when nothing
// follows it.
void DropTrailingZeros(Body& b, int64_t& fill) {
  // Without a point the zeros belong to the integer part and must stay, as in "100". With one,
  // "2.500" becomes "2.5" and "3.000" becomes "3"; the pending fill is cancelled as well, or
  // PutField would put the zeros back.
  if (!std::memchr(b.text, '.', b.length)) return;
  fill = 0;
  while (b.length > 0 && b.text[b.length - 1] == '0') --b.length;
  if (b.length > 0 && b.text[b.length - 1] == '.') --b.length;
}

int32_t ExponentText(int32_t e, bool upper, char (&out)[8]) {
  int32_t n = 0;
  out[n++] = upper ? 'E' : 'e';
  out[n++] = e < 0 ? '-' : '+';
  uint32_t m = e < 0 ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e);
  char digits[24];
  int32_t k = UnsignedDigits(m, 10, kLowerDigits, digits);
  // At least two exponent digits are written: 5 gives "e+05" and -123 gives "e-123". The text has
  // no ending zero byte, so callers must use the returned length.
  for (int32_t i = k; i < 2; ++i) out[n++] = '0';
  for (int32_t i = 0; i < k && n < 8; ++i) out[n++] = digits[i];
  return n;
}

bool DoubleIsInfinite(double v, bool& nan) {
  uint64_t bits;
  // Copying the bits avoids an aliasing violation, and splitting by shift makes low and high
  // independent of the host's byte order.
  std::memcpy(&bits, &v, sizeof bits);
  uint32_t low = static_cast<uint32_t>(bits);
  uint32_t high = static_cast<uint32_t>(bits >> 32);
  nan = IsNotANumber(low, high);
  return IsInfinite(low, high);
}

void FormatFloat(Output& o, const Directive& d, char conversion, ArgList& args) {
  double v = va_arg(args.ap, double);
  bool nan = false;
  // These values have no digits to convert, so they leave before the digit routines. They are
  // written bare: width, sign and flags do not apply.
  if (DoubleIsInfinite(v, nan)) {
    PutText(o, "Infinity", 8);
    return;
  }
  if (nan) {
    PutText(o, "NaN", 3);
    return;
  }
  bool upper = conversion == 'E' || conversion == 'G';
  char digits[kDigitTextSize];
  int32_t point = 0;
  bool negativeBit = false;
  Body body;
  Field f;
  char exponent[8];
  // Negative zero does not compare below zero, so it prints without a sign.
  bool showSign = v < 0;

  if (conversion == 'f') {
    int64_t places = d.precision < 0 ? 6 : d.precision;
    // Places beyond the converter's limit are not requested; FixedForm reports them as fill and
    // PutField writes them as zeros.
    int32_t converted = places < kMaxFixedPlaces ? static_cast<int32_t>(places) : kMaxFixedPlaces;
    int32_t n = DigitsFixed(v, converted, &point, &negativeBit, digits);
    // Only the first 17 significant digits are kept.
    int32_t first = 0;
    while (first < n && digits[first] == '0') ++first;
    // The surplus digits are overwritten and not cut off, because n must still cover the integer
    // positions that FixedForm indexes.
    for (int32_t i = first + kMaxSignificantDigits; i < n; ++i) digits[i] = '0';
    // A negative value whose shown digits are all zero gets no sign.
    if (first == n) showSign = false;
    FixedForm(digits, n, point, places, places > 0 || d.alternate, body, f.fill);
    if (d.caret) DropTrailingZeros(body, f.fill);
  } else if (conversion == 'e' || conversion == 'E') {
    int64_t precision = d.precision < 0 ? 6 : d.precision;
    // One digit stands before the point, hence the extra one. "%.2e" of 1234.5 asks for 3 digits,
    // gets "123" with point 4, and prints "1.23e+03". The precision is held in 64 bits, so adding
    // 1 cannot overflow.
    int32_t wanted = precision + 1 < kMaxSignificantDigits ? static_cast<int32_t>(precision + 1)
                                                           : kMaxSignificantDigits;
    int32_t n = DigitsSignificant(v, wanted, &point, &negativeBit, digits);
    if (n > wanted) n = wanted;
    body.Add(n > 0 ? digits[0] : '0');
    if (precision > 0 || d.alternate) body.Add('.');
    for (int32_t i = 1; i < n; ++i) body.Add(digits[i]);
    int64_t given = n > 0 ? n : 1;
    // With precision 20, 21 digits are due but at most 17 are converted; if all 17 come back, the
    // fill is 4.
    f.fill = precision + 1 > given ? precision + 1 - given : 0;
    // The digits mean 0.D x 10^point, so the exponent with one digit before the point is point -
    // 1. Zero has no meaningful point and gets exponent 0.
    f.exponentLength = ExponentText(v == 0 ? 0 : point - 1, upper, exponent);
    f.exponent = exponent;
  } else {  // g, G
    int64_t precision = d.precision < 0 ? 6 : d.precision;
    if (precision == 0) precision = 1;
    int32_t wanted = precision < kMaxSignificantDigits ? static_cast<int32_t>(precision) : kMaxSignificantDigits;
    int32_t n = DigitsSignificant(v, wanted, &point, &negativeBit, digits);
    if (n > wanted) n = wanted;
    // Zero is treated as having one integer digit, so e is 0 and the fixed form is chosen.
    if (v == 0) point = 1;
    int32_t e = point - 1;
    // Trailing zeros must go before the number of places is worked out from n; "#" keeps them and
    // counts the full precision.
    if (!d.alternate) {
      while (n > 0 && digits[n - 1] == '0') --n;
    }
    int64_t significant = d.alternate ? precision : n;
    // With the default precision 6, 0.0001 has e = -4 and stays fixed, with 1 - (-3) = 4 places.
    // 1234567 has e = 6, which is not below 6, and prints as "1.23457e+06".
    if (e >= -4 && e < precision) {
      int64_t places = significant - (e + 1);
      // For 100 a single digit is left and e is 2, which gives -2 places; the integer part is
      // padded by FixedForm instead.
      if (places < 0) places = 0;
      FixedForm(digits, n, point, places, places > 0 || d.alternate, body, f.fill);
      if (d.caret) DropTrailingZeros(body, f.fill);
    } else {
      body.Add(n > 0 ? digits[0] : '0');
      if (significant > 1 || d.alternate) body.Add('.');
      for (int32_t i = 1; i < n; ++i) body.Add(digits[i]);
      int64_t given = n > 0 ? n : 1;
      f.fill = significant > given ? significant - given : 0;
      f.exponentLength = ExponentText(e, upper, exponent);
      f.exponent = exponent;
    }
  }
  if (showSign) {
    f.prefix = "-";
  } else if (d.plus) {
    f.prefix = "+";
  } else if (d.space) {
    f.prefix = " ";
  }
  f.prefixLength = StringLength(f.prefix);
  f.body = body.text;
  f.bodyLength = body.length;
  PutField(o, d, f);
}

int32_t FormatToStream(StreamRecord* s, const char* format, ArgList& args) {
  Output o{s, 0};
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      Put(o, static_cast<uint8_t>(*p++));
      continue;
    }
    ++p;
    Directive d;
    // Flags may come in any order and may repeat. A leading "0" is used up here, so it never
    // counts as part of the width.
    for (;; ++p) {
      if (*p == '-') {
        d.left = true;
      } else if (*p == '+') {
        d.plus = true;
      } else if (*p == ' ') {
        d.space = true;
      } else if (*p == '#') {
        d.alternate = true;
      } else if (*p == '0') {
        d.zero = true;
      } else if (*p == '^') {
        d.caret = true;
      } else {
        break;
      }
    }
    if (*p == '*') {
      ++p;
      int32_t w = va_arg(args.ap, int32_t);
      if (w < 0) {
        d.left = true;
        // A negative width argument means "-" with its absolute value. INT32_MIN has no positive
        // counterpart, so the largest width stands in for it.
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      d.width = w;
    } else {
      d.width = ReadDecimalCount(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        int32_t v = va_arg(args.ap, int32_t);
        // A negative precision argument counts as none given, so the conversion's default applies.
        d.precision = v < 0 ? -1 : v;
      } else {
        d.precision = ReadDecimalCount(p);
      }
    }
    // "h" needs no action because a short argument is promoted to int when passed. One length
    // letter is accepted; a second would be read as the conversion.
    if (*p == 'h') {
      ++p;
    } else if (*p == 'l') {
      d.wide = true;
      ++p;
    }
    char c = *p;
    // A format that ends inside a directive ends the output quietly; what was written before it
    // still counts.
    if (c == 0) break;
    ++p;
    switch (c) {
      case 'd': case 'D': case 'u': case 'U': case 'o': case 'O': case 'x': case 'X':
        FormatInteger(o, d, c, args);
        break;
      case 'c':
        FormatCharacter(o, d, args);
        break;
      case 's':
        FormatText(o, d, args);
        break;
      case 'e': case 'E': case 'f': case 'g': case 'G':
        FormatFloat(o, d, c, args);
        break;
      // An unknown conversion letter is written as it is and takes no argument. This is also how
      // "%%" yields a single percent sign.
      default:
        Put(o, static_cast<uint8_t>(c));
        break;
    }
  }
  if (s->flags & kStreamError) return -1;
  return o.count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(o.count);
}

// A temporary record of the "Closed" class over a fixed window: bytes past
// the window are dropped.
void OpenWindow(StreamRecord& s, char* buffer, int32_t length) {
  ZeroBytes(&s, sizeof s);
  s.procs = &kClosedStreamProcs;
  s.base = reinterpret_cast<uint8_t*>(buffer);
  s.cursor = s.base;
  // A negative length, as SPrintf passes for size 0, becomes an empty window.
  s.count = length > 0 ? length : 0;
  s.flags = kStreamWritable;
}

}  // namespace

int32_t StreamVPrintf(StreamRecord* s, const char* format, va_list args) {
  ArgList a;
  // Working on a copy leaves the caller's own va_list where it was.
  va_copy(a.ap, args);
  int32_t r = FormatToStream(s, format, a);
  va_end(a.ap);
  return r;
}

int32_t StreamPrintf(StreamRecord* s, const char* format, ...) {
  ArgList a;
  va_start(a.ap, format);
  int32_t r = FormatToStream(s, format, a);
  va_end(a.ap);
  return r;
}

int32_t PrintfStdout(const char* format, ...) {
  StreamRecord* s = GetStdStream(StdStream::Output);
  if (!s) return -1;
  ArgList a;
  va_start(a.ap, format);
  int32_t r = FormatToStream(s, format, a);
  va_end(a.ap);
  return r;
}

int32_t PrintfStderr(const char* format, ...) {
  StreamRecord* s = GetStdStream(StdStream::Error);
  if (!s) return -1;
  ArgList a;
  va_start(a.ap, format);
  int32_t r = FormatToStream(s, format, a);
  va_end(a.ap);
  // The message is pushed out at once, after the result is taken, so a failing flush does not
  // change the answer.
  s->procs->Flush(s);
  return r;
}

int32_t SPrintf(char* buffer, int32_t size, const char* format, ...) {
  StreamRecord s;
  // One byte is held back for the ending zero: size 10 gives a window of 9. With size 0 nothing at
  // all is written to the buffer.
  int32_t window = size - 1 < kSPrintfWindow ? size - 1 : kSPrintfWindow;
  OpenWindow(s, buffer, window);
  ArgList a;
  va_start(a.ap, format);
  int32_t r = FormatToStream(&s, format, a);
  va_end(a.ap);
  if (size > 0) *s.cursor = 0;
  return r;
}

char* FormatToNewString(FormatAllocProc allocate, void* destination, const char* format, va_list args) {
  ArgList a;
  va_copy(a.ap, args);
  const char* text;
  int32_t length;
  char window[kNewStringWindow];
  // A bare "%s" is copied straight from its argument, so text longer than the 500-byte window
  // comes through whole. Any other format, even one with "%s" inside, is cut at the window.
  if (CompareStrings(format, "%s") == 0) {
    text = va_arg(a.ap, const char*);
    if (!text) text = "(null)";
    length = StringLength(text);
  } else {
    StreamRecord s;
    OpenWindow(s, window, kNewStringWindow);
    FormatToStream(&s, format, a);
    text = window;
    length = static_cast<int32_t>(s.cursor - s.base);
  }
  va_end(a.ap);
  // The allocator is told the length without an ending zero, and none is copied, so a terminator
  // is its own affair. A null answer is passed on to the caller.
  char* out = allocate(length, destination);
  if (out) MoveBytes(text, out, length);
  return out;
}

// --- formatted input ------------------------------------------------------------------------

namespace {

constexpr int32_t kDefaultScanWidth = 30000;
// Longest number text collected for a real conversion.
constexpr int32_t kRealTextSize = 512;
// Marks "no byte was taken because the width is used up", as opposed to -1 for the end of the
// stream. Both are negative, so the scanning loops stop and Unget ignores them, but only -1 counts
// as ended.
constexpr int32_t kNotRead = -2;

int32_t Unget(StreamRecord* s, int32_t c) { return c >= 0 ? s->procs->UngetChar(c, s) : -1; }

int32_t DigitValue(int32_t c, uint32_t base) {
  int32_t v;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  } else {
    return -1;
  }
  // The base is checked last, so '9' is refused in octal and 'a' in decimal.
  return v < static_cast<int32_t>(base) ? v : -1;
}

// Skips spaces, tabs and line feeds; answers the first other byte or -1.
int32_t SkipWhite(StreamRecord* s) {
  int32_t c;
  do {
    // Carriage return is not white space here, so it ends the skipping and is returned.
    c = StreamGetChar(s);
  } while (c >= 0 && IsScanWhite(c));
  return c;
}

// Result of one conversion: whether it assigned, and whether the scan goes on.
enum class Conv : uint8_t { Stored, NotStored, Failed, Ended, StoredEnded };

Conv Done(bool stored, bool ended) {
  if (ended) return stored ? Conv::StoredEnded : Conv::Ended;
  return stored ? Conv::Stored : Conv::NotStored;
}

struct ScanDirective {
  bool suppress = false;
  bool half = false;  // "h"
  bool wide = false;  // "l"
  int32_t width = kDefaultScanWidth;
};

Conv ScanInteger(StreamRecord* s, const ScanDirective& d, uint32_t base, ArgList& args) {
  int32_t c = SkipWhite(s);
  if (c < 0) return Conv::Ended;
  int32_t width = d.width;
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    --width;
    // The sign counts towards the width: "%1d" on "-5" uses its width on the sign, finds no digit
    // and fails.
    c = width > 0 ? StreamGetChar(s) : kNotRead;
  }
  uint32_t v = 0;
  bool any = false;
  while (width > 0 && c >= 0) {
    int32_t digit = DigitValue(c, base);
    if (digit < 0) break;
    // Overflow wraps modulo 2^32, so 4294967297 reads as 1.
    v = v * base + static_cast<uint32_t>(digit);
    any = true;
    --width;
    c = width > 0 ? StreamGetChar(s) : kNotRead;
  }
  bool ended = c == -1;
  Unget(s, c);
  if (!any) return ended ? Conv::Ended : Conv::Failed;
  // Unsigned negation is defined for all values; 1 becomes 0xFFFFFFFF, which is stored as -1.
  if (negative) v = 0 - v;
  if (!d.suppress) {
    // Only "h" changes the target type. With "l" the argument must still point to an int32_t.
    if (d.half) {
      *va_arg(args.ap, int16_t*) = static_cast<int16_t>(v);
    } else {
      *va_arg(args.ap, int32_t*) = static_cast<int32_t>(v);
    }
  }
  return Done(!d.suppress, ended);
}

Conv ScanReal(StreamRecord* s, const ScanDirective& d, ArgList& args) {
  int32_t c = SkipWhite(s);
  if (c < 0) return Conv::Ended;
  char text[kRealTextSize];
  int32_t length = 0;
  // The cap leaves one byte for the ending zero that ParseReal needs; digits past it stay in the
  // stream.
  int32_t width = d.width < kRealTextSize - 1 ? d.width : kRealTextSize - 1;
  bool digits = false, point = false, exponent = false;
  if (c == '+' || c == '-') {
    text[length++] = static_cast<char>(c);
    --width;
    c = width > 0 ? StreamGetChar(s) : kNotRead;
  }
  while (width > 0 && c >= 0) {
    if (IsDigit(c)) {
      // Digits of the exponent do not count, since a number needs at least one digit before it.
      if (!exponent) digits = true;
    } else if (c == '.' && !point && !exponent) {
      point = true;
    } else if ((c == 'e' || c == 'E') && digits && !exponent && width >= 2) {
      // One byte of lookahead decides whether the letter belongs to the number, which is why at
      // least two columns must be left. For "12em" both letters go back and 12 is converted.
      int32_t next = StreamGetChar(s);
      if (next == '+' || next == '-' || IsDigit(next)) {
        text[length++] = static_cast<char>(c);
        text[length++] = static_cast<char>(next);
        exponent = true;
        width -= 2;
        c = width > 0 ? StreamGetChar(s) : kNotRead;
        continue;
      }
      // Not an exponent: the number ends before the letter.
      Unget(s, next);
      // Pushed back in reverse order of reading, so the letter comes out first again. The stream
      // must be able to take back two bytes here.
      Unget(s, c);
      c = next == -1 ? -1 : kNotRead;
      break;
    } else {
      break;
    }
    text[length++] = static_cast<char>(c);
    --width;
    c = width > 0 ? StreamGetChar(s) : kNotRead;
  }
  text[length] = 0;
  bool ended = c == -1;
  Unget(s, c);
  if (!digits) return ended ? Conv::Ended : Conv::Failed;
  double v = ParseReal(text);
  if (!d.suppress) {
    // "l" selects a double target and its absence a float, so the caller's pointer must match the
    // format exactly.
    if (d.wide) {
      *va_arg(args.ap, double*) = v;
    } else {
      *va_arg(args.ap, float*) = static_cast<float>(v);
    }
  }
  return Done(!d.suppress, ended);
}

// Bytes are stored only while they fit the room the caller gave.
Conv ScanCharacters(StreamRecord* s, const ScanDirective& d, bool widthGiven, ArgList& args) {
  int32_t width = widthGiven ? d.width : 1;
  char* out = d.suppress ? nullptr : va_arg(args.ap, char*);
  // Besides the pointer, the caller passes the buffer size as an int32_t, also for "s" and "[". A
  // suppressed conversion takes neither argument.
  int32_t room = d.suppress ? 0 : va_arg(args.ap, int32_t);
  for (int32_t i = 0; i < width; ++i) {
    int32_t c = StreamGetChar(s);
    if (c < 0) return Conv::Ended;
    // No white space is skipped and no ending zero is added; bytes beyond the room are still
    // consumed so that the position in the input stays right.
    if (out && i < room) out[i] = static_cast<char>(c);
  }
  return d.suppress ? Conv::NotStored : Conv::Stored;
}

// Bytes of the set (or, for "s", every byte but white space) up to the
// width, then a zero byte; what does not fit the room is read and dropped.
Conv ScanSet(StreamRecord* s, const ScanDirective& d, const bool (&set)[256], bool skipWhite, ArgList& args) {
  char* out = d.suppress ? nullptr : va_arg(args.ap, char*);
  int32_t room = d.suppress ? 0 : va_arg(args.ap, int32_t);
  int32_t c = skipWhite ? SkipWhite(s) : StreamGetChar(s);
  int32_t n = 0;
  while (n < d.width && c >= 0 && set[c]) {
    if (out && n < room - 1) out[n] = static_cast<char>(c);
    ++n;
    c = n < d.width ? StreamGetChar(s) : kNotRead;
  }
  bool ended = c == -1;
  Unget(s, c);
  if (n == 0) return ended ? Conv::Ended : Conv::Failed;
  // The zero goes after the last stored byte: six matching bytes and room 4 store three and put
  // the zero at index 3. When nothing matched, the function has already returned and the buffer is
  // untouched.
  if (out && room > 0) out[n < room - 1 ? n : room - 1] = 0;
  return Done(!d.suppress, ended);
}

int32_t ScanFromStream(StreamRecord* s, const char* format, ArgList& args) {
  int32_t assigned = 0;
  const char* p = format;
  while (*p) {
    char fc = *p;
    if (IsScanWhite(fc)) {
      ++p;
      // White space in the format matches any amount of it, including none. At the end of the
      // input Unget ignores the -1, so this step alone does not fail.
      Unget(s, SkipWhite(s));
      continue;
    }
    if (fc == '%' && p[1] != '%') {
      ++p;
      ScanDirective d;
      if (*p == '*') {
        d.suppress = true;
        ++p;
      }
      bool widthGiven = IsDigit(*p);
      if (widthGiven) d.width = ReadDecimalCount(p);
      if (*p == 'l') {
        d.wide = true;
        ++p;
      } else if (*p == 'h') {
        d.half = true;
        ++p;
      }
      char c = *p;
      if (c == 0) return -1;
      ++p;
      // A capital letter is shorthand for "l" with the small one, so "%F" stores a double like
      // "%lf"; it overrides an "h".
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
        d.wide = true;
        d.half = false;
      }
      Conv r;
      bool set[256];
      switch (c) {
        case 'd': case 'u':
          r = ScanInteger(s, d, 10, args);
          break;
        case 'o':
          r = ScanInteger(s, d, 8, args);
          break;
        case 'x':
          r = ScanInteger(s, d, 16, args);
          break;
        case 'e': case 'f':
          r = ScanReal(s, d, args);
          break;
        case 'c':
          r = ScanCharacters(s, d, widthGiven, args);
          break;
        case 's':
          // The table is rebuilt for each directive, and SkipWhite runs first, so leading blanks
          // do not end the field.
          for (int32_t i = 0; i < 256; ++i) set[i] = !IsScanWhite(i);
          r = ScanSet(s, d, set, true, args);
          break;
        case '[': {
          bool invert = *p == '^';
          if (invert) ++p;
          // The table starts as the opposite of what the listed bytes will get. "-" has no special
          // meaning: "[a-z]" accepts 'a', '-' and 'z'. A "]" directly after the opening closes an
          // empty set.
          for (bool& b : set) b = invert;
          while (*p && *p != ']') set[static_cast<uint8_t>(*p++)] = !invert;
          if (*p == ']') ++p;
          r = ScanSet(s, d, set, false, args);
          break;
        }
        default: {
          // Not a conversion: the character must match.
          int32_t in = StreamGetChar(s);
          if (in < 0) return -1;
          if (in != static_cast<uint8_t>(c)) {
            Unget(s, in);
            return assigned;
          }
          // Goes straight to the next format character. The code after the switch must be skipped
          // because r has no value on this path.
          continue;
        }
      }
      // A value that ran up to the end of the input counts before the scan stops, so "%d %d" on
      // "12" answers 1. -1 is left for input that ended before anything was assigned.
      if (r == Conv::Stored || r == Conv::StoredEnded) ++assigned;
      if (r == Conv::Failed) return assigned;
      if (r == Conv::Ended || r == Conv::StoredEnded) return assigned > 0 ? assigned : -1;
      continue;
    }
    // An ordinary character, or "%%".
    p += fc == '%' ? 2 : 1;
    int32_t in = StreamGetChar(s);
    if (in < 0) return -1;
    if (in != static_cast<uint8_t>(fc)) {
      // The byte that did not match goes back, so the caller can read on from exactly there.
      Unget(s, in);
      return assigned;
    }
  }
  return assigned;
}

// Read window over a text: nothing more at its end, and push-back only steps
// back over bytes already read.
int32_t TextUnget(int32_t byte, StreamRecord* s) {
  // Refusing to step before the base keeps the cursor inside the text. The byte is not written
  // back, since the text may be constant; the caller must return the byte it has just read.
  if (byte < 0 || s->cursor <= s->base) return -1;
  --s->cursor;
  // A read at the end may have left the count below zero, so it is raised to 0 before the returned
  // byte is added.
  s->count = (s->count < 0 ? 0 : s->count) + 1;
  return byte & 0xFF;
}

const StreamProcs kTextScanProcs = WithDefaultProcs(
    {
        .UngetChar = TextUnget,
        .name = "Closed",
    },
    kFailingStreamProcs);

}  // namespace

int32_t StreamVScan(StreamRecord* s, const char* format, va_list args) {
  ArgList a;
  va_copy(a.ap, args);
  int32_t r = ScanFromStream(s, format, a);
  va_end(a.ap);
  return r;
}

int32_t ScanStdin(const char* format, ...) {
  StreamRecord* s = GetStdStream(StdStream::Input);
  if (!s) return -1;
  ArgList a;
  va_start(a.ap, format);
  int32_t r = ScanFromStream(s, format, a);
  va_end(a.ap);
  return r;
}

int32_t ScanString(const char* text, const char* format, ...) {
  StreamRecord s;
  ZeroBytes(&s, sizeof s);
  s.procs = &kTextScanProcs;
  // Casting away const is acceptable because the record is opened for reading and TextUnget moves
  // the cursor without storing.
  s.base = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
  s.cursor = s.base;
  // The whole text is in the window from the start, so there is nothing to refill and the local
  // record needs no closing.
  s.count = StringLength(text);
  s.flags = kStreamReadable;
  ArgList a;
  va_start(a.ap, format);
  int32_t r = ScanFromStream(&s, format, a);
  va_end(a.ap);
  return r;
}
