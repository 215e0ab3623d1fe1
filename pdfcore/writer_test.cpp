// Tests of the PDF file writer: values and files against hand-written bytes, its errors, measured streams through an encoder chain, qpdf's judgement.
#include "pdfcore/writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pdfcore/coretest.h"

namespace pdfcore {
namespace {

using testing::HaveProgram;
using testing::PrivateFolder;
using testing::RunCapture;
using testing::WriteFile;

// What one piece of writing adds to a fresh writer's sink.
std::string Written(const std::function<void(Writer&)>& write) {
  MemorySink sink;
  Writer w(sink);
  // No Header is written first, so the result begins with the piece under test.
  write(w);
  return sink.Bytes();
}

// Lower-case digits, because the result is compared with the identifier as Trailer writes it. The
// digest must have 16 bytes.
std::string Hex(const uint8_t* digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    s += kHex[digest[i] >> 4];
    s += kHex[digest[i] & 15];
  }
  return s;
}

// A sink that refuses everything, and one that cannot tell its position.
class RefusingSink final : public ByteSink {
 public:
  // The failure stays set once a write has come, as nothing clears it.
  void Write(const void*, size_t) override { failed_ = true; }
  // Does not depend on failed_, so BeginObject still gets an offset from a sink that has already
  // refused a write.
  int64_t Position() override { return position_; }
  bool Failed() const override { return failed_; }
  int64_t position_ = 100;

 private:
  bool failed_ = false;
};

// Runs the work and answers the kind of the Error it throws, with the object number on request.
// Exceptions of other types pass through to the test framework.
template <class Work>
ErrorKind Raised(Work&& work, int64_t* number = nullptr) {
  try {
    work();
  } catch (const Error& e) {
    if (number) *number = e.Number();
    return e.Kind();
  }
  // Marks the test as failed by itself, so the Io answered below cannot pass for a real one where
  // Io is expected.
  ADD_FAILURE() << "no error";
  return ErrorKind::Io;
}

// An encoder of the test: each byte as two upper-case hexadecimal digits
// into the next stage, then ">" (ASCIIHexDecode reads it back).
class HexEncoder final : public Encoder {
 public:
  explicit HexEncoder(Encoder& next) : next_(next) {}
  void Write(const uint8_t* bytes, size_t count) override {
    static const char kHex[] = "0123456789ABCDEF";
    // Each input byte makes its own two-byte write, so one call here becomes many StreamData calls
    // and the measured length has to add up over them. The byte 0x30 goes out as "30".
    for (size_t i = 0; i < count; ++i) {
      uint8_t two[2] = {static_cast<uint8_t>(kHex[bytes[i] >> 4]), static_cast<uint8_t>(kHex[bytes[i] & 15])};
      next_.Write(two, 2);
    }
  }
  void Finish() override {
    const uint8_t end = '>';
    // The end mark must go out before the next stage is told to finish, as that stage may take no
    // data afterwards.
    next_.Write(&end, 1);
    next_.Finish();
  }

 private:
  Encoder& next_;
};

// Each row runs on its own writer. The 60-character name is above the 48-byte limit in
// Writer::Name, so it takes the path that writes straight to the sink, where the blank is added
// separately. The long literal shows the line continuation: 250 characters are split into 201 and
// 49 by a backslash and CR LF.
TEST(Writer, Values) {
  struct Row {
    const char* name;
    std::function<void(Writer&)> write;
    std::string bytes;
  } rows[] = {
      {"null", [](Writer& w) { w.Null(); }, "null"},
      {"integer and blank", [](Writer& w) { w.Integer(-12, kSpaceAfter); }, "-12 "},
      {"wide integer", [](Writer& w) { w.Integer(6442450944); }, "6442450944"},
      {"real and line end", [](Writer& w) { w.Real(2.5, 3, kNewLineAfter); }, "2.5\r\n"},
      {"real rounded to zero", [](Writer& w) { w.Real(0.0004f); }, "0"},
      {"real, 5 places", [](Writer& w) { w.Real(1.234567f, 5); }, "1.23457"},
      {"both spacings", [](Writer& w) { w.Boolean(true, kSpaceAfter | kNewLineAfter); }, "true \r\n"},
      {"false", [](Writer& w) { w.Boolean(false); }, "false"},
      {"reference", [](Writer& w) { w.Reference(12); }, "12 0 R"},
      {"name", [](Writer& w) { w.Name("A B#/%"); }, "/A#20B#23#2F#25"},
      {"long name", [](Writer& w) { w.Name(std::string(60, 'n') + " ", kSpaceAfter); },
       "/" + std::string(60, 'n') + "#20 "},
      {"name with a NUL", [](Writer& w) { w.Name(std::string_view("a\0b", 3)); }, "/a,b"},
      {"literal", [](Writer& w) { w.Literal("(a)\\\x01\xFF"); }, "(\\(a\\)\\\\\\001\\377)"},
      {"long literal", [](Writer& w) { w.Literal(std::string(250, 'x')); },
       "(" + std::string(201, 'x') + "\\\r\n" + std::string(49, 'x') + ")"},
      {"hex string", [](Writer& w) { w.Hex(std::string_view("\0\xFE", 2), kSpaceAfter); }, "<00fe> "},
      {"entry", [](Writer& w) {
         // Key supplies the blank between name and value, and the value's flag supplies the line
         // end.
         w.Key("Type");
         w.Name("Page", kNewLineAfter);
       },
       "/Type /Page\r\n"},
      {"dictionary and array", [](Writer& w) {
         w.BeginDict();
         w.Key("Kids");
         w.BeginArray();
         // Only the first reference asks for a blank; the second leaves it out so that the bracket
         // closes right behind it.
         w.Reference(1, kSpaceAfter);
         w.Reference(2);
         w.EndArray(kNewLineAfter);
         w.EndDict();
       },
       "<<\r\n/Kids [1 0 R 2 0 R]\r\n>>\r\n"},
      {"space, line end, raw", [](Writer& w) {
         w.Space();
         w.NewLine();
         w.Raw("q 1 0 0 1 0 0 cm");
       },
       " \r\nq 1 0 0 1 0 0 cm"},
  };
  for (const Row& r : rows) EXPECT_EQ(Written(r.write), r.bytes) << r.name;
}

TEST(Writer, FilterEntries) {
  // The third member makes BlackIs1 a Boolean, written as true; K and Columns leave it at false
  // and are written as integers.
  const DecodeParam fax[] = {{"K", -1}, {"Columns", 8}, {"BlackIs1", 1, true}};
  const DecodeParam predictor[] = {{"Predictor", 15}};
  const StreamFilter one[] = {{"FlateDecode", {}}};
  const StreamFilter oneWithParams[] = {{"CCITTFaxDecode", fax}};
  // The first filter has no parameters and the second has, so DecodeParms needs null in the first
  // place to keep both arrays in step.
  const StreamFilter two[] = {{"ASCII85Decode", {}}, {"FlateDecode", predictor}};
  EXPECT_EQ(Written([&](Writer& w) { w.FilterEntries(one); }), "/Filter /FlateDecode\r\n");
  EXPECT_EQ(Written([&](Writer& w) { w.FilterEntries(oneWithParams); }),
            "/Filter /CCITTFaxDecode\r\n/DecodeParms <<\r\n/K -1\r\n/Columns 8\r\n/BlackIs1 true\r\n>>\r\n");
  EXPECT_EQ(Written([&](Writer& w) { w.FilterEntries(two); }),
            "/Filter [/ASCII85Decode /FlateDecode]\r\n/DecodeParms [null <<\r\n/Predictor 15\r\n>>]\r\n");
  // No filters means no entry, not an empty array.
  EXPECT_EQ(Written([&](Writer& w) { w.FilterEntries({}); }), "");
}

// A whole small file, byte by byte: objects out of order, a free number, a
// stream, the table, the identifier and the trailer.
TEST(Writer, AFileByteByByte) {
  MemorySink sink;
  Writer w(sink);
  // Feeding only touches the digest and writes nothing, so it may come before the header.
  w.FeedIdentifier("seed", 4);
  w.Header("1.2");
  // The numbers come out as page 1, contents 2, unused 3, pages 4 and catalog 5, while the objects
  // are written in the order 2, 1, 4, 5.
  int32_t page = w.NewObjectNumber();
  int32_t contents = w.NewObjectNumber();
  int32_t unused = w.NewObjectNumber();
  int32_t pages = w.NewObjectNumber();
  int32_t catalog = w.NewObjectNumber();
  // Without this, Finish would throw NeverWritten for number 3.
  w.FreeObjectNumber(unused);
  w.BeginObject(contents);
  w.BeginDict();
  w.Key("Length");
  // The 5 takes in the CR LF of the data: this length is not measured, so the writer adds no line
  // end before "endstream".
  w.Integer(5, kNewLineAfter);
  w.EndDict();
  // Begins the stream itself; the dictionary has to be closed by now.
  w.StreamData("0 g\r\n", 5);
  w.EndObject();
  w.BeginObject(page);
  w.BeginDict();
  w.Key("Type");
  w.Name("Page", kNewLineAfter);
  w.Key("Parent");
  w.Reference(pages, kNewLineAfter);
  w.Key("Contents");
  w.Reference(contents, kNewLineAfter);
  w.EndDict();
  w.EndObject();
  w.BeginObject(pages);
  w.Raw("<<\r\n/Type /Pages\r\n/Kids [1 0 R]\r\n/Count 1\r\n/MediaBox [0 0 612 792]\r\n>>\r\n");
  w.EndObject();
  w.BeginObject(catalog);
  w.Raw("<<\r\n/Type /Catalog\r\n/Pages 4 0 R\r\n>>\r\n");
  w.EndObject();
  // An info of 0 leaves the Info entry out of the expected trailer.
  w.Finish(catalog, 0);

  std::string want = "%PDF-1.2\r\n%\xE2\xE3\xCF\xD3\r\n";
  // Ten bytes of version line and seven of binary comment; the first object therefore begins at
  // 17.
  ASSERT_EQ(want.size(), 17u);
  std::string objects[] = {
      "2 0 obj\r\n<<\r\n/Length 5\r\n>>\r\nstream\r\n0 g\r\nendstream\r\nendobj\r\n",
      "1 0 obj\r\n<<\r\n/Type /Page\r\n/Parent 4 0 R\r\n/Contents 2 0 R\r\n>>\r\nendobj\r\n",
      "4 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids [1 0 R]\r\n/Count 1\r\n/MediaBox [0 0 612 792]\r\n>>\r\nendobj\r\n",
      "5 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 4 0 R\r\n>>\r\nendobj\r\n",
  };
  // Indexed by object number; places 0 and 3 stay unused, as the free entry has a fixed text.
  size_t offsets[6] = {};
  const int order[] = {2, 1, 4, 5};
  for (int i = 0; i < 4; ++i) {
    // Taken before the object is appended, which is where its "n 0 obj" line starts.
    offsets[order[i]] = want.size();
    want += objects[i];
  }
  size_t startxref = want.size();
  want += "xref\r\n0 6\r\n0000000000 65535 f\r\n";
  for (int n = 1; n <= 5; ++n) {
    char entry[32];
    if (n == 3) {
      std::snprintf(entry, sizeof entry, "0000000000 00000 f\r\n");
    } else {
      // The line end stands at the end of each entry here, while the writer puts it in front of
      // the next one; the joined bytes are the same.
      std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offsets[n]);
    }
    want += entry;
  }
  MD5Context md5;
  MD5Init(&md5, true);
  MD5Update(&md5, "seed", 4);
  // At this point want ends with the table, so its size is the position Finish feeds to the
  // digest. Computing it after the trailer is added would give another identifier.
  std::string after = std::to_string(want.size());
  MD5Update(&md5, after.data(), static_cast<int32_t>(after.size()));
  MD5Final(&md5);
  std::string id = Hex(md5.digest);
  want += "trailer\r\n<<\r\n/Size 6\r\n/Root 5 0 R\r\n/ID [<" + id + "><" + id + ">]\r\n>>\r\nstartxref\r\n" +
          std::to_string(startxref) + "\r\n%%EOF\r\n";
  EXPECT_EQ(sink.Bytes(), want);
  EXPECT_EQ(w.ObjectOffset(contents), 17);
  EXPECT_EQ(w.ObjectOffset(unused), kFree);
  // A number beyond the highest is answered, not thrown, unlike in BeginObject and
  // FreeObjectNumber.
  EXPECT_EQ(w.ObjectOffset(99), kNotWritten);
  // Finish has already closed the digest; asking again must give the same bytes.
  EXPECT_EQ(Hex(w.FinishIdentifier()), id);

  if (HaveProgram("qpdf")) {
    PrivateFolder folder;
    WriteFile(folder.At("file.pdf"), sink.Bytes());
    std::string out;
    EXPECT_EQ(RunCapture("qpdf --check " + folder.At("file.pdf"), &out), 0) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
  }
}

TEST(Writer, MisuseOfObjectsIsAnErrorWithTheNumber) {
  MemorySink sink;
  Writer w(sink);
  w.Header("1.4");
  int32_t a = w.NewObjectNumber();
  int32_t b = w.NewObjectNumber();
  int64_t number = 0;
  // Two numbers were handed out, so b + 1 is the first one out of range.
  EXPECT_EQ(Raised([&] { w.BeginObject(b + 1); }, &number), ErrorKind::Range);
  EXPECT_EQ(number, b + 1);
  EXPECT_EQ(Raised([&] { w.BeginObject(0); }), ErrorKind::Range);
  EXPECT_EQ(Raised([&] { w.FreeObjectNumber(b + 1); }), ErrorKind::Range);
  w.BeginObject(a);
  EXPECT_EQ(Raised([&] { w.BeginObject(b); }, &number), ErrorKind::NestedObject);
  // The error names the object that was to begin, not the one that is open. The refusal leaves b
  // unwritten, which the table check below relies on.
  EXPECT_EQ(number, b);
  w.BeginStream();
  w.EndObject();  // the stream ends first
  EXPECT_FALSE(w.StreamOpen());
  EXPECT_FALSE(w.ObjectOpen());
  EXPECT_EQ(Raised([&] { w.BeginObject(a); }, &number), ErrorKind::WrittenTwice);
  EXPECT_EQ(number, a);
  // A number never written stops the table before any of it is written.
  size_t before = sink.Bytes().size();
  // Object a is written by now, so the search for gaps stops at b.
  EXPECT_EQ(Raised([&] { w.CrossReferenceTable(); }, &number), ErrorKind::NeverWritten);
  EXPECT_EQ(number, b);
  EXPECT_EQ(sink.Bytes().size(), before);
  EXPECT_NE(sink.Bytes().find("1 0 obj\r\nstream\r\nendstream\r\nendobj\r\n"), std::string::npos);
}

TEST(Writer, OffsetBlocksGrowBy256) {
  MemorySink sink;
  Writer w(sink);
  EXPECT_EQ(w.OffsetBlockCount(), 0);
  // The first block has 256 slots, but slot 0 belongs to no object, so it is full after 255
  // numbers.
  for (int32_t i = 1; i <= 255; ++i) EXPECT_EQ(w.NewObjectNumber(), i);
  EXPECT_EQ(w.OffsetBlockCount(), 1);
  EXPECT_EQ(w.NewObjectNumber(), 256);
  EXPECT_EQ(w.OffsetBlockCount(), 2);
  EXPECT_EQ(w.HighestObjectNumber(), 256);
}

TEST(Writer, SinkFailuresAndUnknownPositions) {
  RefusingSink sink;
  Writer w(sink);
  int32_t n = w.NewObjectNumber();
  // Values and structure write on; the failure is kept for the checks.
  w.BeginObject(n);
  w.BeginDict();
  w.EndDict();
  EXPECT_TRUE(w.Failed());
  EXPECT_EQ(Raised([&] { w.CheckSink(); }), ErrorKind::Io);
  // StreamData checks the sink only after writing, so the stream is open when this throws, and the
  // EndObject that follows closes it.
  EXPECT_EQ(Raised([&] { w.StreamData("x", 1); }), ErrorKind::Io);
  w.EndObject();
  // The object has an offset of 100, so the table is not refused with NeverWritten; Finish runs
  // through to its last check before it throws.
  EXPECT_EQ(Raised([&] { w.Finish(n, 0); }), ErrorKind::Io);
  // A position the sink cannot tell, or one beyond what an entry holds.
  RefusingSink lost;
  Writer v(lost);
  int32_t m = v.NewObjectNumber();
  lost.position_ = -1;
  EXPECT_EQ(Raised([&] { v.BeginObject(m); }), ErrorKind::Limit);
  // The failed call must leave no trace, because the same number is tried twice more below.
  EXPECT_EQ(v.ObjectOffset(m), kNotWritten);
  EXPECT_FALSE(v.ObjectOpen());
  lost.position_ = kMaxOffset + 1;
  EXPECT_EQ(Raised([&] { v.BeginObject(m); }), ErrorKind::Limit);
  // The limit itself is allowed: 9999999999 still has ten digits.
  lost.position_ = kMaxOffset;
  v.BeginObject(m);
  EXPECT_EQ(v.ObjectOffset(m), kMaxOffset);
}

// A stream whose length is counted as its data passes through an encoder
// chain, and written as an object after it; qpdf decodes it.
TEST(Writer, MeasuredStreamsThroughAnEncoderChain) {
  MemorySink sink;
  Writer w(sink);
  w.Header("1.2");
  int32_t catalog = w.NewObjectNumber();
  int32_t pages = w.NewObjectNumber();
  int32_t page = w.NewObjectNumber();
  int32_t contents = w.NewObjectNumber();
  w.BeginObject(contents);
  w.BeginDict();
  const StreamFilter hex[] = {{"ASCIIHexDecode", {}}};
  w.FilterEntries(hex);
  // Four numbers are in use, so the length object becomes 5. The call belongs inside the
  // dictionary, as it writes the Length entry there.
  int32_t length = w.IndirectLength();
  EXPECT_EQ(length, 5);
  w.EndDict();
  HexEncoder encoder(w.StreamStage());
  const std::string content = "0 0 1 rg 100 100 200 300 re f\r\n";
  // Split after 10 bytes to show that the count carries on from one write to the next.
  encoder.Write(reinterpret_cast<const uint8_t*>(content.data()), 10);
  encoder.Write(reinterpret_cast<const uint8_t*>(content.data()) + 10, content.size() - 10);
  // Must precede EndObject: the end mark is stream data and has to be counted. The writer's own
  // stage does nothing on Finish, so the stream stays open until EndObject.
  encoder.Finish();
  w.EndObject();
  std::string data;
  // Unsigned, so that a byte above 0x7F would not be sign-extended into more than two digits.
  for (unsigned char c : content) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", c);
    data += two;
  }
  data += ">";
  std::string want = "4 0 obj\r\n<<\r\n/Filter /ASCIIHexDecode\r\n/Length 5 0 R\r\n>>\r\nstream\r\n" + data +
                     "\r\nendstream\r\nendobj\r\n5 0 obj\r\n" + std::to_string(data.size()) + "\r\nendobj\r\n";
  // Skips the 17 header bytes. The 31 bytes of content make 62 digits and the end mark, so object
  // 5 holds 63, without the CR LF before "endstream".
  EXPECT_EQ(sink.Bytes().substr(17), want);
  // The search finds the object itself, as the reference in the dictionary reads "5 0 R".
  EXPECT_EQ(w.ObjectOffset(length), static_cast<int64_t>(sink.Bytes().find("5 0 obj")));

  w.BeginObject(page);
  w.BeginDict();
  w.Key("Type");
  w.Name("Page", kNewLineAfter);
  w.Key("Parent");
  w.Reference(pages, kNewLineAfter);
  w.Key("MediaBox");
  w.Raw("[0 0 400 500]\r\n");
  w.Key("Contents");
  w.Reference(contents, kNewLineAfter);
  w.EndDict();
  w.EndObject();
  w.BeginObject(pages);
  w.Raw("<<\r\n/Type /Pages\r\n/Kids [3 0 R]\r\n/Count 1\r\n>>\r\n");
  w.EndObject();
  w.BeginObject(catalog);
  w.Raw("<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n>>\r\n");
  w.EndObject();
  w.Finish(catalog, 0);
  // The byte comparisons above have run by now; only the check by the outside program is skipped.
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  PrivateFolder folder;
  std::string path = folder.At("measured.pdf");
  WriteFile(path, sink.Bytes());
  std::string out;
  EXPECT_EQ(RunCapture("qpdf --check " + path, &out), 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
  // Asks for object 4 decoded, which needs both the Filter entry and the indirect Length to be
  // right.
  EXPECT_EQ(RunCapture("qpdf --show-object=4 --filtered-stream-data " + path, &out), 0) << out;
  EXPECT_EQ(out, content);
}

}  // namespace
}  // namespace pdfcore
