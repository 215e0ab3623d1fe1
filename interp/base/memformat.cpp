// The integer-only memory formatter that message texts are made with.
#include "interp/base/memformat.h"

#include "interp/base/bytes.h"
#include "interp/base/numconv.h"

namespace {

// The list sits in a struct so that it can be passed by reference on platforms where va_list is an
// array type. Each va_arg in FormatToMemory then advances the same list that the caller ends with
// va_end.
struct ArgList {
  va_list ap;
};

}  // namespace

namespace {

// stored counts the characters written to buffer, total also those cut off for lack of room. The
// two differ once the buffer is full.
struct MemoryOutput {
  char* buffer;
  int32_t size;
  int32_t stored;
  int64_t total;
};

void MemPut(MemoryOutput& o, char c) {
  // The last place is kept for the terminating zero, so size 8 stores at most 7 characters and
  // size 0 stores none.
  if (o.stored < o.size - 1) o.buffer[o.stored++] = c;
  ++o.total;
}

void MemRun(MemoryOutput& o, char c, int64_t n) {
  for (; n > 0; --n) MemPut(o, c);
}

// One pass over the format: plain characters are copied, and each conversion is split into prefix,
// precision zeros and body, which are put out with the padding at the loop's end. Arguments are
// taken in the order star width, star precision, value.
int32_t FormatToMemory(char* buffer, int32_t size, const char* format, ArgList& args) {
  MemoryOutput o{buffer, size, 0, 0};
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      MemPut(o, *p++);
      continue;
    }
    ++p;
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    // Flags may come in any order and repeat. A leading 0 is taken here as a flag, so "%05d"
    // reaches the width as 5.
    for (;; ++p) {
      if (*p == ' ') {
        space = true;
      } else if (*p == '+') {
        plus = true;
      } else if (*p == '-') {
        left = true;
      } else if (*p == '#') {
        alternate = true;
      } else if (*p == '0') {
        zero = true;
      } else {
        break;
      }
    }
    int32_t width = 0;
    if (*p == '*') {
      ++p;
      width = va_arg(args.ap, int32_t);
      if (width < 0) {
        left = true;
        // INT32_MIN has no positive counterpart in 32 bits, so it becomes the largest width
        // instead of being negated.
        width = width == INT32_MIN ? INT32_MAX : -width;
      }
    } else {
      width = ReadDecimalCount(p);
    }
    // -1 stands for no precision. A point without digits gives 0, because ReadDecimalCount answers
    // 0 when it finds none.
    int32_t precision = -1;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        precision = va_arg(args.ap, int32_t);
        if (precision < 0) precision = -1;
      } else {
        precision = ReadDecimalCount(p);
      }
    }
    bool half = false, wide = false;
    for (; *p == 'h' || *p == 'l'; ++p) {
      if (*p == 'h') half = true;
      if (*p == 'l') wide = true;
    }
    char c = *p;
    // A format that ends inside a conversion stops here, before p could step past the terminating
    // zero.
    if (c == 0) break;
    ++p;
    if (c == 'D' || c == 'O' || c == 'U') wide = true;
    if (wide) half = false;

    const char* prefix = "";
    // The longest digit string is a 64-bit value in octal, 22 digits.
    char digitText[24];
    const char* body = digitText;
    int64_t bodyLength = 0;
    int64_t precisionZeros = 0;
    bool numeric = true;
    switch (c) {
      case 'd': case 'i': case 'D':
      case 'u': case 'U': case 'o': case 'O': case 'x': case 'X': case 'p': {
        uint64_t magnitude;
        bool negative = false;
        uint32_t base = 10;
        const char* alphabet = kLowerDigits;
        if (c == 'd' || c == 'i' || c == 'D') {
          int64_t v = wide ? va_arg(args.ap, int64_t)
                           : half ? static_cast<int16_t>(va_arg(args.ap, int32_t)) : va_arg(args.ap, int32_t);
          negative = v < 0;
          // Negating in unsigned arithmetic gives INT64_MIN its magnitude 2^63, which int64_t
          // could not hold.
          magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
          prefix = negative ? "-" : plus ? "+" : space ? " " : "";
        } else if (c == 'p') {
          magnitude = reinterpret_cast<uintptr_t>(va_arg(args.ap, void*));
          base = 16;
          prefix = "0x";
        } else {
          magnitude = wide ? va_arg(args.ap, uint64_t)
                           : half ? static_cast<uint16_t>(va_arg(args.ap, uint32_t)) : va_arg(args.ap, uint32_t);
          if (c == 'o' || c == 'O') base = 8;
          if (c == 'x' || c == 'X') base = 16;
          if (c == 'X') alphabet = kUpperDigits;
          if (alternate && base == 16 && magnitude != 0) prefix = c == 'X' ? "0X" : "0x";
        }
        // A precision turns zero padding off: "%05.3d" of 7 gives two blanks and 007.
        if (precision >= 0) zero = false;
        int32_t n = UnsignedDigits(magnitude, base, alphabet, digitText);
        // UnsignedDigits gives no digits for 0. The single 0 is added only without a precision, so
        // "%.0d" of 0 prints nothing.
        if (precision < 0 && n == 0) {
          digitText[0] = '0';
          n = 1;
        }
        if (precision > n) precisionZeros = precision - n;
        // Octal with "#" needs one leading zero unless the precision or the digits already supply
        // it: 8 becomes 010, while 0 stays 0.
        if (alternate && base == 8 && precisionZeros == 0 && (n == 0 || digitText[0] != '0')) precisionZeros = 1;
        bodyLength = n;
        break;
      }
      case 'c':
        digitText[0] = static_cast<char>(va_arg(args.ap, int32_t));
        bodyLength = 1;
        numeric = false;
        break;
      case 's': {
        const char* t = va_arg(args.ap, const char*);
        if (!t) t = "(null)";
        // The precision is tested before the character is read, so a text without a terminating
        // zero is read no further than the precision.
        int32_t n = 0;
        while ((precision < 0 || n < precision) && t[n]) ++n;
        body = t;
        bodyLength = n;
        numeric = false;
        break;
      }
      case 'n': {
        // The count is taken from total, so it includes characters that did not fit in the buffer.
        int64_t count = o.total;
        if (wide) {
          *va_arg(args.ap, int64_t*) = count;
        } else if (half) {
          *va_arg(args.ap, int16_t*) = static_cast<int16_t>(count);
        } else {
          *va_arg(args.ap, int32_t*) = static_cast<int32_t>(count);
        }
        continue;
      }
      default:
        // An unknown letter is put out as itself and takes no argument; "%%" gives its percent
        // sign this way.
        MemPut(o, c);
        continue;
    }
    if (!numeric || left) zero = false;
    int32_t prefixLength = StringLength(prefix);
    // The sum is 64 bits wide because precision zeros alone can come close to the int32_t limit.
    int64_t length = prefixLength + precisionZeros + bodyLength;
    int64_t pad = width > length ? width - length : 0;
    // Blanks go before the prefix but zeros after it: "%05d" of -42 has length 3 and pad 2, so it
    // gives "-", "00", "42".
    if (!left && !zero) MemRun(o, ' ', pad);
    for (int32_t i = 0; i < prefixLength; ++i) MemPut(o, prefix[i]);
    if (zero) MemRun(o, '0', pad);
    MemRun(o, '0', precisionZeros);
    for (int64_t i = 0; i < bodyLength; ++i) MemPut(o, body[i]);
    if (left) MemRun(o, ' ', pad);
  }
  if (size > 0) buffer[o.stored] = 0;
  return o.stored;
}

}  // namespace

int32_t SimpleVSPrintf(char* buffer, int32_t size, const char* format, va_list args) {
  ArgList a;
  // Working on a copy leaves the caller's list at the position it had.
  va_copy(a.ap, args);
  int32_t r = FormatToMemory(buffer, size, format, a);
  va_end(a.ap);
  return r;
}

int32_t SimpleSPrintf(char* buffer, int32_t size, const char* format, ...) {
  ArgList a;
  va_start(a.ap, format);
  int32_t r = FormatToMemory(buffer, size, format, a);
  va_end(a.ap);
  return r;
}
