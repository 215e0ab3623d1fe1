// The PDF file writer: object numbers and their offsets, indirect objects, values, streams, the cross-reference table, trailer and identifier.
#include "pdfcore/writer.h"

#include <cstring>
#include <new>

#include "pdfcore/escapes.h"
#include "pdfcore/numberform.h"

namespace pdfcore {

namespace {

// Turns calls into PDF bytes sent front to back to one sink, while a table in memory remembers
// where each object began. Numbers come from NewObjectNumber, BeginObject stores the sink's
// position under its number, and short values are formatted in local buffers before they go out.
// The open flags, lengthObject_ and streamBytes_ carry state between calls, so a dictionary, its
// stream and EndObject must come in that order. Finish comes last and turns the table into
// cross-reference entries and a trailer.
const uint8_t kBinaryComment[] = {0x25, 0xE2, 0xE3, 0xCF, 0xD3, 0x0D, 0x0A};
constexpr size_t kXrefEntry = 20;
constexpr size_t kXrefChunk = 512;  // entries formatted before they go to the sink

// "%010lld" of a non-negative offset.
void TenDigits(int64_t v, char* out) {
  // Filled from the right, so 17 gives 0000000017. Exactly ten characters and no NUL; a value
  // above kMaxOffset would lose its leading digits, which Position rules out.
  for (int i = 9; i >= 0; --i) {
    out[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// Copies without a NUL and without a bounds check: the caller's buffer must have the room. The
// answer is the n of the next call.
size_t Append(char* text, size_t n, std::string_view more) {
  std::memcpy(text + n, more.data(), more.size());
  return n + more.size();
}

}  // namespace

Writer::Writer(ByteSink& sink) : sink_(sink) { MD5Init(&digest_, true); }

void Writer::CheckSink() const {
  if (sink_.Failed()) throw Error(ErrorKind::Io);
}

int64_t Writer::Position() {
  int64_t p = sink_.Position();
  // The upper bound keeps an offset within the ten digits TenDigits writes; 9999999999 itself
  // still passes.
  if (p < 0 || p > kMaxOffset) throw Error(ErrorKind::Limit);
  return p;
}

// --- object numbers ------------------------------------------------------------------

int32_t Writer::NewObjectNumber() {
  // Stopping at INT32_MAX - 1 also keeps counter_ + 1, the Size of the trailer, inside int32_t.
  if (counter_ >= kMaxObjectNumber) throw Error(ErrorKind::Limit);
  int32_t n = counter_ + 1;
  // Number 0 is never handed out but keeps its slot, so the first block serves 1 to 255 and number
  // 256 opens the second.
  size_t block = static_cast<size_t>(n / kOffsetBlockEntries);
  if (block >= blocks_.size()) {
    try {
      // make_unique zeroes the block, which makes each new entry kNotWritten.
      blocks_.push_back(std::make_unique<int64_t[]>(kOffsetBlockEntries));
    } catch (const std::bad_alloc&) {
      throw Error(ErrorKind::Limit);
    }
  }
  // Counted only once its block exists, so a failed allocation leaves the numbering as it was.
  counter_ = n;
  return n;
}

void Writer::FreeObjectNumber(int32_t number) {
  if (number < 1 || number > counter_) throw Error(ErrorKind::Range, number);
  // kFree differs from kNotWritten, so a later BeginObject of this number is refused as
  // WrittenTwice, and the table accepts the number as settled.
  Entry(number) = kFree;
}

int64_t Writer::ObjectOffset(int32_t number) const {
  if (number < 1 || number > counter_) return kNotWritten;
  return blocks_[number / kOffsetBlockEntries][number % kOffsetBlockEntries];
}

// --- objects and streams -------------------------------------------------------------

void Writer::BeginObject(int32_t number) {
  if (objectOpen_ || streamOpen_) throw Error(ErrorKind::NestedObject, number);
  if (number < 1 || number > counter_) throw Error(ErrorKind::Range, number);
  int64_t& entry = Entry(number);
  if (entry != kNotWritten) throw Error(ErrorKind::WrittenTwice, number);
  // When Position throws, the entry is still kNotWritten and no object is open, so the same number
  // can be begun again.
  entry = Position();
  objectOpen_ = true;
  char text[kNumberTextSize + 8];
  size_t n = FormatInteger(number, text);
  n = Append(text, n, " 0 obj\r\n");
  Put(text, n);
}

void Writer::EndObject() {
  // Must run while lengthObject_ is still set, because EndStream reads it to decide on the closing
  // CR LF.
  if (streamOpen_) EndStream();
  Put("endobj\r\n", 8);
  objectOpen_ = false;
  if (lengthObject_ != 0) {
    int32_t length = lengthObject_;
    // Cleared before the length object is written: the inner EndObject then finds 0 and the
    // recursion stops after one level.
    lengthObject_ = 0;
    BeginObject(length);
    Integer(static_cast<int64_t>(streamBytes_), kNewLineAfter);
    EndObject();
  }
}

void Writer::BeginStream() {
  Put("stream\r\n", 8);
  streamOpen_ = true;
  streamBytes_ = 0;
}

void Writer::EndStream() {
  // Goes out through Put and not StreamData, so these two bytes are not part of the measured
  // length.
  if (lengthObject_ != 0) Put("\r\n", 2);
  Put("endstream\r\n", 11);
  streamOpen_ = false;
}

void Writer::StreamData(const void* bytes, size_t count) {
  // A call with count 0 still begins the stream, which gives an empty one its "stream" line.
  if (!streamOpen_) BeginStream();
  if (count > 0) sink_.Write(bytes, count);
  streamBytes_ += count;
  CheckSink();
}

void Writer::FilterEntries(std::span<const StreamFilter> filters) {
  if (filters.empty()) return;
  bool params = false;
  for (const StreamFilter& f : filters) params = params || !f.params.empty();
  Key("Filter");
  if (filters.size() == 1) {
    Name(filters[0].name, kNewLineAfter);
  } else {
    BeginArray();
    // The last name takes no blank, so the closing bracket follows it directly.
    for (size_t i = 0; i < filters.size(); ++i) Name(filters[i].name, i + 1 < filters.size() ? kSpaceAfter : 0);
    EndArray(kNewLineAfter);
  }
  if (!params) return;
  Key("DecodeParms");
  bool many = filters.size() > 1;
  if (many) BeginArray();
  for (size_t i = 0; i < filters.size(); ++i) {
    if (i > 0) Space();
    const StreamFilter& f = filters[i];
    if (f.params.empty()) {
      Null();
      continue;
    }
    BeginDict();
    for (const DecodeParam& p : f.params) {
      Key(p.key);
      if (p.boolean) {
        Boolean(p.value != 0, kNewLineAfter);
      } else {
        Integer(p.value, kNewLineAfter);
      }
    }
    // Not EndDict, whose CR LF would come between ">>" and the next item or the bracket; the line
    // end follows after the loop.
    Put(">>", 2);
  }
  if (many) {
    EndArray(kNewLineAfter);
  } else {
    NewLine();
  }
}

int32_t Writer::IndirectLength() {
  int32_t m = NewObjectNumber();
  Key("Length");
  Reference(m, kNewLineAfter);
  lengthObject_ = m;
  // Reset here as well as in BeginStream: if no stream follows, the length object holds 0 and not
  // the count of an earlier stream.
  streamBytes_ = 0;
  return m;
}

// --- values ----------------------------------------------------------------------------

size_t Writer::AddSpacing(char* text, size_t n, int32_t flags) {
  // Adds up to three bytes, overwriting a NUL left by the formatter. Callers size their buffers
  // for that: "false" with both flags fills its 8 bytes exactly.
  if (flags & kSpaceAfter) text[n++] = ' ';
  if (flags & kNewLineAfter) {
    text[n++] = '\r';
    text[n++] = '\n';
  }
  return n;
}

void Writer::PutWithSpacing(char* text, size_t n, int32_t flags) { Put(text, AddSpacing(text, n, flags)); }

void Writer::Null(int32_t flags) {
  char text[8] = "null";
  PutWithSpacing(text, 4, flags);
}

void Writer::Boolean(bool value, int32_t flags) {
  char text[8];
  size_t n = Append(text, 0, value ? "true" : "false");
  PutWithSpacing(text, n, flags);
}

void Writer::Integer(int64_t value, int32_t flags) {
  char text[kNumberTextSize + 4];
  PutWithSpacing(text, FormatInteger(value, text), flags);
}

void Writer::Real(double value, int32_t places, int32_t flags) {
  char text[kNumberTextSize + 4];
  PutWithSpacing(text, FormatReal(value, places, text), flags);
}

void Writer::Name(std::string_view text, int32_t flags) {
  // Short names (nearly all) go to the sink in one piece.
  char buffer[160];
  // With three characters for an escaped byte, as in #20, 48 bytes take 144; the slash and the
  // spacing bring that to 148 of the 160.
  if (text.size() <= 48) {
    size_t n = 0;
    buffer[n++] = '/';
    n += EscapeNameChars(reinterpret_cast<const uint8_t*>(text.data()), text.size(), buffer + n, sizeof buffer - n);
    PutWithSpacing(buffer, n, flags);
    return;
  }
  Put("/", 1);
  WriteNameChars(sink_, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // The buffer holds nothing of the name here; it only carries the spacing.
  PutWithSpacing(buffer, 0, flags);
}

void Writer::Literal(std::string_view bytes, int32_t flags) {
  Put("(", 1);
  WriteLiteralBody(sink_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  char text[4] = ")";
  PutWithSpacing(text, 1, flags);
}

void Writer::Hex(std::string_view bytes, int32_t flags) {
  Put("<", 1);
  WriteHexBody(sink_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  char text[4] = ">";
  PutWithSpacing(text, 1, flags);
}

void Writer::Reference(int32_t number, int32_t flags) {
  char text[kNumberTextSize + 8];
  size_t n = FormatInteger(number, text);
  n = Append(text, n, " 0 R");
  PutWithSpacing(text, n, flags);
}

void Writer::BeginDict() { Put("<<\r\n", 4); }
void Writer::EndDict() { Put(">>\r\n", 4); }

void Writer::BeginArray(int32_t flags) {
  char text[4] = "[";
  PutWithSpacing(text, 1, flags);
}

void Writer::EndArray(int32_t flags) {
  char text[4] = "]";
  PutWithSpacing(text, 1, flags);
}

void Writer::NewLine() { Put("\r\n", 2); }
void Writer::Space() { Put(" ", 1); }
void Writer::Raw(std::string_view bytes) {
  if (!bytes.empty()) Put(bytes.data(), bytes.size());
}

// --- the file --------------------------------------------------------------------------

void Writer::Header(std::string_view version) {
  Put("%PDF-", 5);
  Raw(version);
  Put("\r\n", 2);
  sink_.Write(kBinaryComment, sizeof kBinaryComment);
}

void Writer::FeedIdentifier(const void* bytes, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // MD5Update takes an int32_t count, so larger input goes in pieces of 0x40000000 bytes.
    int32_t n = count > 0x40000000 ? 0x40000000 : static_cast<int32_t>(count);
    MD5Update(&digest_, p, n);
    p += n;
    count -= static_cast<size_t>(n);
  }
}

const uint8_t* Writer::FinishIdentifier() {
  // Closing the digest twice would change it; later calls answer the same bytes, held in the
  // writer itself.
  if (!digestFinished_) {
    MD5Final(&digest_);
    digestFinished_ = true;
  }
  return digest_.digest;
}

int32_t Writer::CrossReferenceTable() {
  for (int32_t n = 1; n <= counter_; ++n)
    if (ObjectOffset(n) == kNotWritten) throw Error(ErrorKind::NeverWritten, n);
  char head[kNumberTextSize + 48];
  size_t h = Append(head, 0, "xref\r\n0 ");
  // Entry 0 counts too: with five numbers handed out the line reads "0 6".
  h += FormatInteger(static_cast<int64_t>(counter_) + 1, head + h);
  h = Append(head, h, "\r\n0000000000 65535 f");
  Put(head, h);
  // Each entry after the first: CR LF ending the one before, then ten
  // digits and the kind; the last gets its CR LF after the loop.
  char chunk[kXrefChunk * kXrefEntry];
  size_t used = 0;
  for (int32_t n = 1; n <= counter_; ++n) {
    int64_t offset = ObjectOffset(n);
    char* e = chunk + used;
    e[0] = '\r';
    e[1] = '\n';
    if (offset == kFree) {
      std::memcpy(e + 2, "0000000000 00000 f", 18);
    } else {
      TenDigits(offset, e + 2);
      std::memcpy(e + 12, " 00000 n", 8);
    }
    used += kXrefEntry;
    // The chunk is a whole number of entries, so used meets its size exactly. With 600 objects,
    // 512 entries go out here and 88 after the loop.
    if (used == sizeof chunk) {
      Put(chunk, used);
      used = 0;
    }
  }
  if (used) Put(chunk, used);
  Put("\r\n", 2);
  return counter_ + 1;
}

void Writer::Trailer(int32_t root, int32_t info, int64_t startxref, int32_t size, const uint8_t identifier[16]) {
  Put("trailer\r\n<<\r\n", 13);
  Key("Size");
  Integer(size, kNewLineAfter);
  Key("Root");
  Reference(root, kNewLineAfter);
  if (info != 0) {
    Key("Info");
    Reference(info, kNewLineAfter);
  }
  static const char kHex[] = "0123456789abcdef";
  char id[34];
  for (int32_t i = 0; i < 16; ++i) {
    // Byte i fills places 1 + 2i and 2 + 2i, so the last one ends at 32 and leaves 0 and 33 for
    // the brackets.
    id[1 + 2 * i] = kHex[identifier[i] >> 4];
    id[2 + 2 * i] = kHex[identifier[i] & 15];
  }
  id[0] = '<';
  id[33] = '>';
  Put("/ID [", 5);
  Put(id, 34);
  Put(id, 34);
  Put("]\r\n>>\r\nstartxref\r\n", 18);
  char text[kNumberTextSize + 4];
  size_t n = FormatInteger(startxref, text);
  n = Append(text, n, "\r\n%%EOF\r\n");
  Put(text, n);
}

void Writer::Finish(int32_t root, int32_t info) {
  // Taken before the table is written, since startxref must point at its "xref" line.
  int64_t startxref = Position();
  int32_t size = CrossReferenceTable();
  char after[kNumberTextSize];
  // The position now lies after the table; it has to be fed before FinishIdentifier closes the
  // digest for the trailer.
  FeedIdentifier(after, FormatInteger(Position(), after));
  Trailer(root, info, startxref, size, FinishIdentifier());
  // Flushed first, so that a failure the sink meets while flushing is seen by the check.
  sink_.Flush();
  CheckSink();
}

}  // namespace pdfcore
