// Tests of the ASCIIHex and ASCII85 coders: Python's binascii and base64 read what the encoders write; the decoders stop at the end mark.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/ascii85.h"
#include "codecs/asciihex.h"
#include "tests/jpegtools.h"

namespace codecs {
namespace {

// Checks both coders in three ways: Python decodes the encoders' files back to the input, the
// decoders read the encoders' text back and leave what follows the end mark, and damaged text
// fails but keeps the bytes before the damage. The templates run the same steps for either coder,
// feeding and reading in pieces of a chosen size so that state carried between calls is exercised
// too.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The first 20 of every 50 bytes are zero, which gives the ASCII85 encoder whole zero groups to
// write as 'z'; the others come from the seeded generator, so a run can be repeated.
std::vector<uint8_t> Inputs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = i % 50 < 20 ? 0 : static_cast<uint8_t>(rng());
  return out;
}

template <class Encoder>
std::vector<uint8_t> EncodeInPieces(const std::vector<uint8_t>& in, size_t piece) {
  VectorSink sink;
  Encoder e(&sink);
  for (size_t at = 0; at < in.size(); at += piece) EXPECT_TRUE(e.Write(in.data() + at, std::min(piece, in.size() - at)));
  EXPECT_TRUE(e.Finish());
  return sink.bytes;
}

struct Decoded {
  std::vector<uint8_t> bytes;
  bool failed = false;
  size_t left = 0;
};

// Collects the bytes of each Read before looking at the failure, since a failing Read can still
// return some. For ASCII85Decoder piece must be at least 4: with less room it returns 0 without
// reading, and the loop would not end.
template <class Decoder>
Decoded DecodeText(const std::string& text, size_t window = SIZE_MAX, size_t piece = 4096) {
  std::vector<uint8_t> in = Bytes(text);
  MemorySource src(in, window);
  Decoder d(&src);
  Decoded r;
  std::vector<uint8_t> buf(piece);
  while (!d.AtEnd() && !d.Failed()) {
    size_t n = d.Read(buf.data(), piece);
    r.bytes.insert(r.bytes.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
  }
  r.failed = d.Failed();
  r.left = src.Left();
  return r;
}

bool HavePython() { return RunShell("command -v python3 >/dev/null 2>&1") == 0; }

TEST(AsciiCoders, PythonReadsWhatTheEncodersWrite) {
  if (!HavePython()) GTEST_SKIP() << "python3 missing";
  // 0 gives the end mark alone, 1 and 3 a part group, 4 a whole one and 5 both. Up to 5 all the
  // bytes are zero; 4099 is 1024 groups and three bytes that are not from a zero run.
  const size_t sizes[] = {0, 1, 3, 4, 5, 1000, 4099};
  std::string dir = TestTempDir();
  std::vector<std::vector<uint8_t>> inputs;
  for (size_t n : sizes) {
    std::vector<uint8_t> in = Inputs(n, static_cast<uint32_t>(n));
    std::string base = dir + "/ascii" + std::to_string(n);
    // Pieces of 5 leave 1, 2, 3 and then 0 bytes waiting in the ASCII85 encoder, so each fill of
    // its part group occurs.
    std::vector<uint8_t> hex = EncodeInPieces<ASCIIHexEncoder>(in, 7), a85 = EncodeInPieces<ASCII85Encoder>(in, 5);
    ASSERT_TRUE(WriteWholeFile(base + ".hex", hex));
    ASSERT_TRUE(WriteWholeFile(base + ".a85", a85));
    // Lines of at most 64 digits (hex) and 65 characters (ASCII85).
    for (const std::vector<uint8_t>* coded : {&hex, &a85}) {
      size_t column = 0;
      for (uint8_t c : *coded) {
        column = c == '\n' ? 0 : column + 1;
        EXPECT_LE(column, 65u);
      }
    }
    inputs.push_back(in);
  }
  // unhexlify takes digits only, so the '>' and the line feeds are removed first; a85decode skips
  // line feeds itself and, with adobe=True, requires the closing "~>".
  std::string script =
      "import sys, base64, binascii\n"
      "for base in sys.argv[1:]:\n"
      "    s = open(base + '.hex', 'rb').read()\n"
      "    open(base + '.hexout', 'wb').write(binascii.unhexlify(s.rstrip(b'>').replace(b'\\n', b'')))\n"
      "    s = open(base + '.a85', 'rb').read()\n"
      "    open(base + '.a85out', 'wb').write(base64.a85decode(s, adobe=True))\n";
  ASSERT_TRUE(WriteWholeFile(dir + "/ascii.py", Bytes(script)));
  std::string args;
  for (size_t n : sizes) args += " " + dir + "/ascii" + std::to_string(n);
  ASSERT_EQ(RunShell("python3 " + dir + "/ascii.py" + args), 0);
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string base = dir + "/ascii" + std::to_string(sizes[i]);
    EXPECT_EQ(ReadWholeFile(base + ".hexout"), inputs[i]) << sizes[i];
    EXPECT_EQ(ReadWholeFile(base + ".a85out"), inputs[i]) << sizes[i];
  }
}

TEST(AsciiCoders, DecodersStopAtTheEndMarkWhateverTheWindow) {
  std::vector<uint8_t> in = Inputs(2000, 9);
  std::string hex = Text(EncodeInPieces<ASCIIHexEncoder>(in, 100)) + "after";
  std::string a85 = Text(EncodeInPieces<ASCII85Encoder>(in, 100)) + "after";
  for (size_t window : {size_t{0}, size_t{1}, size_t{3}, SIZE_MAX}) {
    // 4 is the least room ASCII85Decoder can use, and 5 leaves it a spare byte it must not fill.
    // With 4096 the data and the end mark fall in one Read.
    for (size_t piece : {size_t{4}, size_t{5}, size_t{4096}}) {
      SCOPED_TRACE(testing::Message() << "window " << window << " piece " << piece);
      Decoded h = DecodeText<ASCIIHexDecoder>(hex, window, piece);
      EXPECT_EQ(h.bytes, in);
      EXPECT_FALSE(h.failed);
      // The five characters of "after" must still be in the source.
      EXPECT_EQ(h.left, 5u);
      Decoded a = DecodeText<ASCII85Decoder>(a85, window, piece);
      EXPECT_EQ(a.bytes, in);
      EXPECT_FALSE(a.failed);
      EXPECT_EQ(a.left, 5u);
    }
  }
}

TEST(AsciiCoders, DamageFailsAfterTheBytesBeforeIt) {
  Decoded h = DecodeText<ASCIIHexDecoder>("41 42 4x");
  EXPECT_EQ(Text(h.bytes), "AB@");
  EXPECT_TRUE(h.failed);
  // "9jqo^" is "Man "; "uuuuu" is 85^5 - 1 = 4437053124, above 2^32 - 1, so the second group fails
  // at its fifth digit and adds no bytes.
  Decoded a = DecodeText<ASCII85Decoder>("9jqo^uuuuu~>");
  EXPECT_EQ(Text(a.bytes), "Man ");
  EXPECT_TRUE(a.failed);
  std::vector<uint8_t> bad = Bytes("9jqo^{");
  MemorySource src(bad);
  ASCII85Decoder d(&src);
  EXPECT_THROW(DecodeAll(d), Error);
  EXPECT_EQ(d.error().kind(), ErrorKind::kData);
}

}  // namespace
}  // namespace codecs
