// The PDF file writer: object numbers and their offsets, indirect objects, values, streams, the cross-reference table, trailer and identifier.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "pdfcore/bytesink.h"
#include "pdfcore/encoder.h"
#include "pdfcore/errors.h"
#include "pdfcore/md5.h"

namespace pdfcore {

// Spacing after a value: one blank, CR LF, or both in that order.
constexpr int32_t kSpaceAfter = 1;
constexpr int32_t kNewLineAfter = 2;

// Offset-table entries: a number handed out and not written yet; a free
// number (a free entry of the table); any other value is the offset of the
// line that begins the object.
constexpr int64_t kNotWritten = 0;
constexpr int64_t kFree = 1;
constexpr int32_t kOffsetBlockEntries = 256;
// The highest object number; the largest offset a cross-reference entry holds.
constexpr int32_t kMaxObjectNumber = INT32_MAX - 1;
constexpr int64_t kMaxOffset = 9999999999;

// One entry of a filter's parameter dictionary: an integer or a Boolean.
struct DecodeParam {
  std::string_view key;
  int64_t value;
  bool boolean = false;
};
// A filter of a stream by its decoding name, and its parameters (none: null).
struct StreamFilter {
  std::string_view name;
  std::span<const DecodeParam> params;
};

// One writer per file. Every line it writes ends with CR LF. The file is
// written front to back into the sink: numbers are handed out in advance
// and each object's offset is recorded when it begins, so that objects come
// in any order and refer to objects written later. Errors are thrown as
// Error; a write the sink refuses is found by CheckSink, by StreamData and
// by Finish.
class Writer {
 public:
  explicit Writer(ByteSink& sink);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  ByteSink& Sink() { return sink_; }
  bool Failed() const { return sink_.Failed(); }
  // Io when the sink refused a write.
  void CheckSink() const;
  // The sink's position; Limit when it cannot tell it or it lies beyond kMaxOffset.
  int64_t Position();

  // --- object numbers ---
  // The next number; Limit past kMaxObjectNumber or without memory.
  int32_t NewObjectNumber();
  // Marks a handed-out number free; Range for any other.
  void FreeObjectNumber(int32_t number);
  int32_t HighestObjectNumber() const { return counter_; }
  // The table entry (kNotWritten for a number never handed out).
  int64_t ObjectOffset(int32_t number) const;
  int32_t OffsetBlockCount() const { return static_cast<int32_t>(blocks_.size()); }

  // --- objects and streams ---
  // "n 0 obj" with its offset recorded: NestedObject inside an object or a
  // stream, Range for a number not handed out, WrittenTwice for one
  // written before, Limit when the position cannot be had.
  void BeginObject(int32_t number);
  // Ends an open stream first, then "endobj"; then the object of a measured
  // length (IndirectLength) when one is due.
  void EndObject();
  bool ObjectOpen() const { return objectOpen_; }
  bool StreamOpen() const { return streamOpen_; }
  // "stream" and "endstream". The stream's dictionary (its Length above
  // all) comes before BeginStream. The data ends where the Length says: a
  // line end before "endstream" is the caller's, except for a measured length.
  void BeginStream();
  void EndStream();
  // Begins the stream when not yet begun, then the bytes; Io when the sink
  // refused them (or an earlier write).
  void StreamData(const void* bytes, size_t count);
  // The last stage of an encoder chain: what it is given becomes stream
  // data (the stream begins when not yet begun).
  Encoder& StreamStage() { return stage_; }

  // --- stream dictionary entries ---
  // "/Filter" with one name or an array of them, in decoding order, and
  // "/DecodeParms" when any filter has parameters (null for those without).
  void FilterEntries(std::span<const StreamFilter> filters);
  // "/Length m 0 R" for a new number m: the stream's data is counted, a CR
  // LF ends it before "endstream", and object m holding the count follows
  // the stream's object. Answers m.
  int32_t IndirectLength();

  // --- values ---
  void Null(int32_t flags = 0);
  void Boolean(bool value, int32_t flags = 0);
  void Integer(int64_t value, int32_t flags = 0);
  // In the number form with places decimals (numberform.h).
  void Real(double value, int32_t places = 3, int32_t flags = 0);
  // "/" and the escaped text.
  void Name(std::string_view text, int32_t flags = 0);
  // "(" body ")", with the escapes and line continuations of escapes.h.
  void Literal(std::string_view bytes, int32_t flags = 0);
  // "<" lower-case digits ">".
  void Hex(std::string_view bytes, int32_t flags = 0);
  void Reference(int32_t number, int32_t flags = 0);
  // "<<" and ">>", each with CR LF.
  void BeginDict();
  void EndDict();
  void BeginArray(int32_t flags = 0);
  void EndArray(int32_t flags = 0);
  // A name and a blank: the key of an entry (its value ends with kNewLineAfter).
  void Key(std::string_view name) { Name(name, kSpaceAfter); }
  void NewLine();
  void Space();
  // Bytes as they are.
  void Raw(std::string_view bytes);

  // --- the file ---
  // "%PDF-" and the version, CR LF, and a comment line of four bytes above 0x7F.
  void Header(std::string_view version);
  // The digest that becomes the file identifier: the caller feeds what
  // makes the file its own (a clock, a path, the document information);
  // FinishIdentifier closes it, once, and answers its 16 bytes.
  void FeedIdentifier(const void* bytes, size_t count);
  const uint8_t* FinishIdentifier();
  // NeverWritten (with the number) for a number handed out and never
  // written, before anything is written; else the table, 20 bytes an
  // entry. Answers the trailer's Size.
  int32_t CrossReferenceTable();
  // The trailer with Size, Root, Info (when not 0) and the identifier
  // twice, startxref and the end-of-file line.
  void Trailer(int32_t root, int32_t info, int64_t startxref, int32_t size, const uint8_t identifier[16]);
  // The closing sections: the table, the identifier fed with the offset
  // after it (decimal text), the trailer; the sink flushed and checked.
  void Finish(int32_t root, int32_t info);

 private:
  class DataStage final : public Encoder {
   public:
    explicit DataStage(Writer& writer) : writer_(writer) {}
    void Write(const uint8_t* bytes, size_t count) override { writer_.StreamData(bytes, count); }
    void Finish() override {}

   private:
    Writer& writer_;
  };

  int64_t& Entry(int32_t number) { return blocks_[number / kOffsetBlockEntries][number % kOffsetBlockEntries]; }
  void Put(const char* text, size_t count) { sink_.Write(text, count); }
  // Appends the spacing of flags at text + n; answers the new length.
  static size_t AddSpacing(char* text, size_t n, int32_t flags);
  void PutWithSpacing(char* text, size_t n, int32_t flags);

  ByteSink& sink_;
  int32_t counter_ = 0;
  std::vector<std::unique_ptr<int64_t[]>> blocks_;
  bool objectOpen_ = false;
  bool streamOpen_ = false;
  int32_t lengthObject_ = 0;  // the measured length's number, while due
  uint64_t streamBytes_ = 0;  // data bytes of the open stream
  DataStage stage_{*this};
  MD5Context digest_;
  bool digestFinished_ = false;
};

}  // namespace pdfcore
