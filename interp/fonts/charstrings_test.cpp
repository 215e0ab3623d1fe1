// Charstring decryption and the byte ranges of strings, arrays of strings and CIDFontType 0 maps.
#include "interp/fonts/charstrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/access.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "tests/corecontext.h"

namespace {

// The charstring cipher run forwards, as a font editor writes it.
std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> out;
  uint16_t r = 4330;
  for (uint8_t p : plain) {
    uint8_t c = uint8_t(p ^ (r >> 8));
    // Both directions advance the state with the cipher byte, which keeps this in step with
    // DecipherCharstring.
    r = uint16_t((c + r) * 52845u + 22719u);
    out.push_back(c);
  }
  return out;
}

// The value stays on the operand stack, where the collector sees it.
PSObject Eval(const std::string& text) {
  EXPECT_EQ(RunString(text.c_str()), 0) << text;
  return TopOperand();
}

// A missing block becomes the text "(null)", so the tables can expect it like any other result.
std::string Bytes(const FontDataBlock* b) { return b ? std::string(reinterpret_cast<const char*>(b->data), b->length) : "(null)"; }

// Raised answers the error's number plus one, which leaves 0 to mean that nothing was raised.
const int32_t kInvalidFont = int32_t(PSError::invalidfont) + 1;
const int32_t kUndefined = int32_t(PSError::undefined) + 1;

class CharstringTest : public CoreTest {};

TEST_F(CharstringTest, DecryptionDropsLenIVBytesAndMayWorkInPlace) {
  std::vector<uint8_t> plain = {0x11, 0x22, 0x33, 0x44, 139, 0x8B, 13, 14};
  std::vector<uint8_t> cipher = Encrypt(plain);
  // With lenIV 0 nothing is dropped; otherwise the result must equal the plain bytes from lenIV
  // on, although the dropped bytes still took part in the cipher state.
  for (int32_t lenIV : {0, 1, 4}) {
    std::vector<uint8_t> out(cipher.size());
    ASSERT_EQ(DecryptCharstring(cipher.data(), uint32_t(cipher.size()), out.data(), lenIV), cipher.size() - lenIV);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - lenIV), std::vector<uint8_t>(plain.begin() + lenIV, plain.end()))
        << lenIV;
  }
  std::vector<uint8_t> inPlace = cipher;
  // Each byte is written four places before the one being read, so no cipher byte is overwritten
  // before its turn.
  DecryptCharstring(inPlace.data(), uint32_t(inPlace.size()), inPlace.data(), 4);
  EXPECT_EQ(std::vector<uint8_t>(inPlace.begin(), inPlace.begin() + 4), std::vector<uint8_t>(plain.begin() + 4, plain.end()));
  // lenIV must leave at least one byte.
  uint8_t out[8];
  EXPECT_EQ(Raised([&] { DecryptCharstring(cipher.data(), 4, out, 4); }), kInvalidFont);
  uint32_t n = 0;
  // Five bytes with lenIV 4 is the shortest input accepted at that lenIV, and leaves one byte.
  EXPECT_EQ(Raised([&] { n = DecryptCharstring(cipher.data(), 5, out, 4); }), 0);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(out[0], plain[4]);
}

TEST_F(CharstringTest, RangesOfStringsAndArraysOfStrings) {
  PSObject s = Eval("(ABCDEFG)");
  // The strings start at 0, 5, 8 and 8, and the data ends at 11. Offset 6 with length 4 therefore
  // takes yz, passes the empty string and takes 12.
  PSObject a = Eval("[(ABCDE) (xyz) () (123)]");
  PSObject null = MakeNull();
  // The copied column expects an owned buffer only where the range crosses from one string into
  // another.
  struct Row {
    const char* name;
    PSObject source;
    uint32_t offset, length;
    const char* bytes;  // null: invalidfont
    bool copied;
  } rows[] = {
      {"inside a string", s, 2, 3, "CDE", false},
      {"a string to its end", s, 0, 7, "ABCDEFG", false},
      {"past a string's end", s, 5, 3, nullptr, false},
      {"inside the first string of an array", a, 1, 3, "BCD", false},
      {"inside a later string", a, 5, 3, "xyz", false},
      {"across two strings", a, 3, 4, "DExy", true},
      {"across an empty string", a, 6, 4, "yz12", true},
      {"to the array's end", a, 7, 4, "z123", true},
      {"past the array's end", a, 9, 4, nullptr, false},
  };
  for (const Row& r : rows) {
    FontDataBlock* b = nullptr;
    int32_t raised = Raised([&] { b = ReadFontDataRange(null, r.source, r.offset, r.length); });
    if (!r.bytes) {
      EXPECT_EQ(raised, kInvalidFont) << r.name;
      // The call raised, so there is no block to compare or release.
      continue;
    }
    ASSERT_EQ(raised, 0) << r.name;
    EXPECT_EQ(Bytes(b), r.bytes) << r.name;
    EXPECT_EQ((b->flags & kFontDataOwnsBuffer) != 0, r.copied) << r.name;
    ReleaseFontFileBlock(b);
  }
  // Not copied: the block shows the string's own bytes.
  FontDataBlock* b = ReadFontDataRange(null, s, 1, 2);
  EXPECT_EQ(b->data, ObjectText(s) + 1);
  ReleaseFontFileBlock(b);
  // A dictionary is no data source at all, which answers null and not invalidfont.
  EXPECT_EQ(ReadFontDataRange(null, Eval("<< >>"), 0, 1), nullptr);
  // The range begins in (ab) and runs on into the 7, so the error comes after a copy has been
  // started.
  EXPECT_EQ(Raised([&] { ReadFontDataRange(null, Eval("[(ab) 7]"), 1, 3); }), kInvalidFont);
}

// A CIDFontType 0 dictionary over GlyphData (hexadecimal) with a map at 2.
PSObject CIDFont(const std::string& extra, const std::string& data) {
  return Eval("<< /CIDCount 4 /CIDMapOffset 2 /FDBytes 1 /GDBytes 2 /GlyphData " + data + " " + extra + " >>");
}

TEST_F(CharstringTest, CIDMapEntriesGiveCharstringsAndFDIndexes) {
  // map at 2: CIDs 0..4 entries (fd, offset16): data "AB" at 17, "" , "CDE" at 19
  const std::string data =
      "<FFFF 00 0011 01 0013 01 0013 02 0016 00 0016 414243444500>";
  // Entries take 3 bytes, so the five of them fill 2 to 16 and the data starts at 17 (0x11). The
  // fifth entry only supplies the end of CID 3; CID 4 itself is not below CIDCount.
  PSObject font = CIDFont("", data);
  struct Row {
    int32_t cid;
    const char* bytes;
    int32_t fd;
  } rows[] = {{0, "AB", 0}, {1, "(null)", 1}, {2, "CDE", 1}, {3, "(null)", 2}, {4, "(null)", 0}, {-1, "(null)", 0}};
  for (const Row& r : rows) {
    // Starting from -7 shows an index that was never set. It is compared only where a block came
    // back.
    int32_t fd = -7;
    FontDataBlock* b = GetCIDGlyphData(font, r.cid, &fd);
    EXPECT_EQ(Bytes(b), r.bytes) << r.cid;
    if (b) {
      EXPECT_EQ(fd, r.fd) << r.cid;
    }
    ReleaseFontFileBlock(b);
  }
  // FDBytes 0: every CID has FD index 0.
  PSObject noFD = Eval("<< /CIDCount 2 /CIDMapOffset 0 /FDBytes 0 /GDBytes 1 /GlyphData <03040641424344> >>");
  int32_t fd = -7;
  FontDataBlock* b = GetCIDGlyphData(noFD, 1, &fd);
  EXPECT_EQ(Bytes(b), "BC");
  EXPECT_EQ(fd, 0);
  ReleaseFontFileBlock(b);
  // Widths above 4, offsets that run backwards or beyond the data, missing keys.
  EXPECT_EQ(Raised([&] { GetCIDGlyphData(Eval("<< /CIDCount 2 /CIDMapOffset 0 /FDBytes 5 /GDBytes 1 /GlyphData (abcdefghijkl) >>"), 0, &fd); }),
            kInvalidFont);
  // The offsets 5 and 2 run backwards.
  EXPECT_EQ(Raised([&] { GetCIDGlyphData(Eval("<< /CIDCount 2 /CIDMapOffset 0 /FDBytes 0 /GDBytes 1 /GlyphData <0502414243> >>"), 0, &fd); }),
            kInvalidFont);
  // The offsets 3 and 9 are in order, but the data has only 5 bytes.
  EXPECT_EQ(Raised([&] { GetCIDGlyphData(Eval("<< /CIDCount 2 /CIDMapOffset 0 /FDBytes 0 /GDBytes 1 /GlyphData <0309414243> >>"), 0, &fd); }),
            kInvalidFont);
  // GDBytes is left out, and a missing key is undefined, not invalidfont.
  EXPECT_EQ(Raised([&] { GetCIDGlyphData(Eval("<< /CIDCount 2 /CIDMapOffset 0 /FDBytes 0 /GlyphData <0203> >>"), 0, &fd); }),
            kUndefined);
}

TEST_F(CharstringTest, GlyphDirectoryEntriesHoldTheFDIndexBeforeTheCharstring) {
  for (const char* directory : {"[<02414243> () 7]", "<< 0 <02414243> 2 7 >>"}) {
    // GlyphData 0 is an integer source with no bytes, so the charstring can come only from the
    // directory.
    PSObject font = CIDFont(std::string("/GlyphDirectory ") + directory, "0");
    int32_t fd = -7;
    FontDataBlock* b = GetCIDGlyphData(font, 0, &fd);
    EXPECT_EQ(Bytes(b), "ABC") << directory;
    EXPECT_EQ(fd, 2) << directory;
    ReleaseFontFileBlock(b);
    // These are an empty string too short for its FD index, a value that is no string, and CIDs
    // beyond the array or missing from the dictionary. All of them answer null without an error.
    for (int32_t cid : {1, 2, 3, 9}) EXPECT_EQ(GetCIDGlyphData(font, cid, &fd), nullptr) << directory << cid;
  }
}

TEST_F(CharstringTest, SubrMapsGiveEachSubrAndOneBlockOverAll) {
  // Offsets 5 8 8 11 14 over "xyzABCDEF" at 5.
  PSObject font = Eval("<< /GlyphData <0508080B0E 78797A 414243 444546> >>");
  // SubrCount 4 needs five offsets. The second and third are both 8, which makes Subr 1 empty.
  PSObject fd = Eval("<< /Private << /SubrMapOffset 0 /SDBytes 1 /SubrCount 4 >> >>");
  const char* expected[] = {"xyz", "(null)", "ABC", "DEF"};
  for (int32_t n = 0; n < 4; ++n) {
    FontDataBlock* b = GetCIDSubrData(font, fd, n);
    EXPECT_EQ(Bytes(b), expected[n]) << n;
    ReleaseFontFileBlock(b);
  }
  FontDataBlock *map = nullptr, *all = nullptr;
  int32_t count = 0, width = 0;
  GetCIDSubrsBlock(font, fd, &map, &all, &count, &width);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(map->length, 5u);
  // The block runs from the first offset, 5, to the last, 14, and so holds nine bytes.
  EXPECT_EQ(Bytes(all), "xyzABCDEF");
  ReleaseFontFileBlock(map);
  ReleaseFontFileBlock(all);
  PSObject wide = Eval("<< /Private << /SubrMapOffset 0 /SDBytes 5 /SubrCount 1 >> >>");
  EXPECT_EQ(Raised([&] { GetCIDSubrData(font, wide, 0); }), kInvalidFont);
  // Five map bytes from 12 would end at 17, beyond the 14 bytes of data.
  PSObject beyond = Eval("<< /Private << /SubrMapOffset 12 /SDBytes 1 /SubrCount 4 >> >>");
  EXPECT_EQ(Raised([&] { GetCIDSubrData(font, beyond, 0); }), kInvalidFont);
}

}  // namespace
