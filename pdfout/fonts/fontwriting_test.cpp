// Tests of the font writers' shared services: subset tags, eexec sections, stream copies, substitutes, XUIDs and key values.
#include "pdfout/fonts/fontwriting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fonts/psvalue.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pstext.h"

namespace {

// Drives the font writers' services against memory streams and compares the bytes they leave with
// expected text, or with what an independent decryption recovers. Open hands out a stream over the
// fixture's one buffer and Taken reads the written part and closes the stream, so two output
// streams open at once would overwrite each other. The eexec switch, seed source, substitute
// writer and substitute cache outlive a test, so TearDown puts them back before the base class
// shuts down. PostScript objects come from RunText, which leaves them on the operand stack for
// PopOperand.
class FontWriting : public OutputTest {
 protected:
  uint8_t buffer[4096];
  StreamRecord* Open() { return OpenBufferStream(buffer, sizeof buffer, 0); }
  std::string Taken(StreamRecord* s) {
    // The length comes from the cursor, so zero bytes in cipher text are kept; it has to be read
    // before Close ends the use of the record.
    std::string text(reinterpret_cast<char*>(buffer), static_cast<size_t>(s->cursor - buffer));
    s->procs->Close(s);
    return text;
  }
  void TearDown() override {
    SetEexecOn(false);
    SetEexecSeedSource(nullptr);
    SetSubstProgramWriter(nullptr);
    FreeSubstFontCache();
    OutputTest::TearDown();
  }
};

TEST_F(FontWriting, SubsetTags) {
  struct Row {
    int32_t id;
    // Only the low 24 bits count: 0x123456 gives the groups 1 to 6 and so B to G, while 0x7f0a0b0c
    // loses its 7f and gives 0, 10, 0, 11, 0, 12, or AKALAM.
    const char* tag;
  } rows[] = {
      {0x123456, "BCDEFG+"}, {0, "AAAAAA+"}, {0xffffff, "PPPPPP+"}, {0x7f0a0b0c, "AKALAM+"}, {-1, "PPPPPP+"},
  };
  for (const Row& r : rows) {
    char tag[8] = "xxxxxxx";
    // The tag comes without a terminator, so the comparison takes exactly seven characters.
    MakeSubsetTag(tag, r.id);
    EXPECT_EQ(std::string(tag, 7), r.tag) << r.id;
  }
}

// The published decryption, to read back what was written.
std::string Decrypt(const std::string& cipher) {
  // The key starts at 55665 (0xD971) and its high byte masks the text, so a first cipher byte of
  // 0xD9 decrypts to 0.
  uint16_t r = 55665;
  std::string plain;
  for (unsigned char c : cipher) {
    plain += static_cast<char>(c ^ (r >> 8));
    // The cipher byte, not the plain one, feeds the next key, and the cast keeps the low 16 bits.
    // The unsigned constants keep the product out of signed overflow.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return plain;
}

// The seed source is a plain function pointer and can't capture, so the loop hands its seed over
// through this global.
int32_t g_seed = 0;
int32_t FixedSeed() { return g_seed; }

TEST_F(FontWriting, EexecSectionsDecryptAndNeverStartLikeText) {
  SetEexecSeedSource(FixedSeed);
  SetEexecOn(true);
  int32_t checked = 0;
  // Steps of 7 below 65536 make 9363 sections, hence the bound of 9000 at the end.
  for (g_seed = 0; g_seed < 65536; g_seed += 7) {
    StreamRecord* s = Open();
    BeginEexec(s);
    EexecWriteText("dup /Private 8 dict dup begin", s);
    // The count takes in the four random lead bytes as well as the 29 characters of the text.
    EXPECT_EQ(EexecCount(), 4 + 29);
    std::string cipher = Taken(s);
    ASSERT_EQ(cipher.size(), 33u);
    unsigned char first = static_cast<unsigned char>(cipher[0]);
    ASSERT_FALSE(first == ' ' || first == '\t' || first == '\n' || first == '\r') << g_seed;
    bool allHex = true;
    // A reader takes a section for hexadecimal when its first four characters are all hexadecimal
    // digits, so one other byte among them is enough.
    for (int i = 0; i < 4; ++i) allHex = allHex && std::isxdigit(static_cast<unsigned char>(cipher[i]));
    ASSERT_FALSE(allHex) << g_seed;
    ASSERT_EQ(Decrypt(cipher).substr(4), "dup /Private 8 dict dup begin") << g_seed;
    ++checked;
  }
  EXPECT_GT(checked, 9000);
  // Off: nothing starts a section and the text goes out plain.
  SetEexecOn(false);
  // The count is 5 here though the last encrypted section left it at 33: it starts again even when
  // eexec is off, and plain bytes are counted too.
  StreamRecord* s = Open();
  BeginEexec(s);
  EexecWriteText("plain", s);
  EXPECT_EQ(EexecCount(), 5);
  EXPECT_EQ(Taken(s), "plain");
}

TEST_F(FontWriting, CopiesInPortionsEncryptedOrPlain) {
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
  std::vector<uint8_t> source(data.begin(), data.end());
  for (bool encrypt : {false, true}) {
    SetEexecOn(encrypt);
    StreamRecord* in = OpenBufferStream(source.data(), static_cast<int32_t>(source.size()), 1);
    StreamRecord* out = Open();
    BeginEexec(out);
    // 2500 bytes make two full portions of 1024 and one of 452. The encrypt argument is true in
    // both passes, yet with eexec off the copy is expected plain: the argument alone doesn't
    // encrypt.
    CopyFontStreamBytes(in, out, 2500, true);
    std::string written = Taken(out);
    in->procs->Close(in);
    EXPECT_EQ(encrypt ? Decrypt(written).substr(4) : written, data.substr(0, 2500)) << encrypt;
  }
  // A short source is an ioerror.
  SetEexecOn(false);
  StreamRecord* in = OpenBufferStream(source.data(), 100, 1);
  StreamRecord* out = Open();
  // The source runs out after 100 of the 200 bytes asked for; the test still owns both streams
  // after the error and closes them.
  EXPECT_EQ(RaisedErrorName([&] { CopyFontStreamBytes(in, out, 200, false); }), "ioerror");
  in->procs->Close(in);
  out->procs->Close(out);
}

TEST_F(FontWriting, TextsAndKeyValues) {
  StreamRecord* s = Open();
  EXPECT_EQ(WriteText("/FontName ", s), 10);
  // An empty text doesn't end the list; the null entry does.
  const char* const list[] = {"a", "", "bc", nullptr};
  WriteTextList(list, s);
  WritePSInteger(s, -12);
  StreamPutChar(' ', s);
  WritePSReal(s, 0.0005f);
  StreamPutChar(' ', s);
  WritePSReal(s, 2.5f);
  EXPECT_EQ(Taken(s), "/FontName abc-12 0.001 2.5");
  ASSERT_EQ(RunText("<< /FontName /Times-Roman /UniqueID 5 /FontMatrix [0.001 0 0 0.001 0 0] readonly "
                    "/Notice (x) readonly /Subrs [1] executeonly /Other 1 >>"),
            0);
  PSObject dict = PopOperand();
  // Output follows the order of this list, not of the dictionary. Encoding is absent from the
  // dictionary and is skipped, Notice and Other are not asked for, and -1 ends the list.
  const int32_t keys[] = {pdfname::UniqueID, pdfname::FontName, pdfname::Encoding, pdfname::FontMatrix,
                          pdfname::Subrs, -1};
  s = Open();
  WritePSKeyValues(s, dict, keys);
  // An array's restricted access is written between its value and def, so that the font read back
  // has it again.
  EXPECT_EQ(Taken(s),
            "/UniqueID 5 def\n/FontName /Times-Roman def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
            "/Subrs [1] executeonly def\n");
}

int32_t g_writes = 0;
bool WriteSubstitute(const char* name, StreamRecord* s) {
  // Failed calls count too, which lets the test tell a cached answer from a repeated lookup.
  ++g_writes;
  if (std::string(name) == "Missing") return false;
  StreamPrintf(s, "%%!FontType1 %s\n", name);
  return true;
}

TEST_F(FontWriting, SubstitutesAreWrittenOnceAndCached) {
  // This null must not be remembered, or the same name would still fail once the writer is
  // installed.
  EXPECT_EQ(SubstFontStream("Garamond"), nullptr);  // no font database yet
  SetSubstProgramWriter(WriteSubstitute);
  g_writes = 0;
  const char* first = SubstFontStream("Garamond");
  ASSERT_NE(first, nullptr);
  std::string name = first;
  std::ifstream in(name);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "%!FontType1 Garamond");
  EXPECT_EQ(SubstFontStream("Garamond"), name);
  EXPECT_EQ(g_writes, 1);
  EXPECT_EQ(SubstFontStream("Missing"), nullptr);
  EXPECT_EQ(SubstFontStream("Missing"), nullptr);
  EXPECT_EQ(g_writes, 3);  // a failed lookup is not cached
  std::string other = SubstFontStream("Futura");
  EXPECT_NE(other, name);
  // Garamond still answers from the cache after Futura joined it, so the count stays at 4.
  EXPECT_EQ(SubstFontStream("Garamond"), name);
  EXPECT_EQ(g_writes, 4);
}

TEST_F(FontWriting, XUIDs) {
  ASSERT_EQ(RunText("<< /XUID [1000 2.6 -3] >> << /XUID [1000 3 -3] >> << /XUID [1000 3] >> << >>"), 0);
  // The declarators are evaluated from left to right, so the pops run from the last dictionary
  // pushed back to the first.
  PSObject none = PopOperand(), shorter = PopOperand(), b = PopOperand(), a = PopOperand();
  XUID xa, xb, xs, xn;
  ReadXUID(a, &xa);
  ReadXUID(b, &xb);
  ReadXUID(shorter, &xs);
  ReadXUID(none, &xn);
  ASSERT_EQ(xa.present, 1);
  EXPECT_EQ(xa.count, 3);
  // 2.6 is rounded to 3, which is why the first two XUIDs compare equal.
  EXPECT_EQ(xa.values[1], 3);
  EXPECT_TRUE(XUIDEqual(xa, xb));
  EXPECT_FALSE(XUIDEqual(xa, xs));
  // An absent XUID doesn't even equal itself, so two fonts without one are not taken for the same
  // font.
  EXPECT_FALSE(XUIDEqual(xn, xn));
  EXPECT_EQ(xn.present, 0);
  FreeXUID(&xa);
  FreeXUID(&xb);
  FreeXUID(&xs);
  EXPECT_EQ(xa.values, nullptr);
}

struct RestoreProbe {
  PSObject before, after;
  bool armed = false;
  int32_t beforeState = 0, afterState = 0;
};

// Every VM event while armed: what the two objects do.
void ProbeRestore(VMEventReason, const VMEvent* event, void* data) {
  auto* probe = static_cast<RestoreProbe*>(data);
  // Events outside the armed span are ignored; within it the answers are or-ed together, so a
  // later event can't erase a non-zero one.
  if (!probe->armed) return;
  probe->beforeState |= ObjectRestoreState(&probe->before, event);
  probe->afterState |= ObjectRestoreState(&probe->after, event);
}

TEST_F(FontWriting, ObjectsGoWithTheirRestore) {
  // Static because the callback keeps this address after the test body returns; it is reset below
  // since a repeated run would find the old values.
  static RestoreProbe probe;
  probe = RestoreProbe{};
  AddRestoreCallback(ProbeRestore, &probe);
  ASSERT_EQ(RunText("/Before 1 dict def save /After 1 dict def"), 0);
  PSObject level = PopOperand();
  ASSERT_EQ(RunText("Before After"), 0);
  probe.after = PopOperand();
  probe.before = PopOperand();
  // The save object was popped to reach the dictionaries and goes back as restore's operand. Both
  // dictionaries are off the stack by now, since restore refuses to run while a composite object
  // newer than the save is on it.
  PushOperand(level);
  probe.armed = true;
  ASSERT_EQ(RunText("restore"), 0);
  probe.armed = false;
  // Before was made ahead of the save and survives; After was made behind it and goes.
  EXPECT_EQ(probe.beforeState, 0);
  EXPECT_EQ(probe.afterState, 1);
}

TEST_F(FontWriting, FilterObjectsAndComposites) {
  ASSERT_EQ(RunText("(abc) (xyz) 2 array astore"), 0);
  PSObject array = PopOperand();
  PSObject source;
  ArrayGet(array, 0, &source);
  PSObject filter;
  MakeFilterObject(source, nullptr, "ASCIIHexEncode", &filter);
  EXPECT_EQ(ObjType(filter), PSObjectType::File);
  EXPECT_FALSE(IsGlobalObj(filter));
  CloseFileObject(filter);
  EXPECT_EQ(RaisedErrorName([&] { MakeFilterObject(source, nullptr, "NoSuchFilter", &filter); }), "undefined");
  // A temporary stream's file reopened as a file object.
  int32_t index = CreateTempStream('M');
  StreamPutString("abc", TempStreamStream(index));
  // Closed before it is reopened by name, so that the three bytes are in the file.
  CloseTempStream(index);
  PSObject file;
  MakeNameFromText(TempStreamName(index), "r", &file);
  EXPECT_EQ(ObjType(file), PSObjectType::File);
  StreamRecord* in = FileObjectStream(file);
  // Zeroed so that the three bytes read end in a terminator for the text comparison.
  char text[4] = {};
  EXPECT_EQ(in->procs->ReadBlock(text, 1, 3, in), 3);
  EXPECT_STREQ(text, "abc");
  CloseFileObject(file);
  RemoveTempFile(index);
  // The array is built in global VM so that it is reported itself, ahead of its elements; the
  // integer 1 and the real 3.5 are passed over.
  ASSERT_EQ(RunText("true setglobal [1 /n (s) [2] << >> 3.5] false setglobal"), 0);
  PSObject global = PopOperand();
  std::vector<PSObjectType> seen;
  EnumCompositeObjects(global, [](const PSObject& o, void* data) {
    static_cast<std::vector<PSObjectType>*>(data)->push_back(ObjType(o));
  }, &seen);
  std::vector<PSObjectType> expected = {PSObjectType::Array, PSObjectType::Name, PSObjectType::String,
                                        PSObjectType::Array, PSObjectType::Dictionary};
  EXPECT_EQ(seen, expected);
}

}  // namespace
