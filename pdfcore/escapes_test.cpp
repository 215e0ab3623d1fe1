// Tests of names and strings in the file's syntax: escapes against hand-written bytes, cuts, continuations.
#include "pdfcore/escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace pdfcore {
namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Escapes, Names) {
  struct Row {
    std::string text;
    const char* escaped;
  } rows[] = {
      {"Page", "Page"},
      {"A B#/%", "A#20B#23#2F#25"},
      {"caf\xE9~", "caf#E9~"},
      {std::string("a\0b", 3), "a,b"},
      {"()<>[]{}\\", "#28#29#3C#3E#5B#5D#7B#7D#5C"},
      {"\x01\x1F\x7F\x80\xFF", "#01#1F#7F#80#FF"},
      {"!\"$&'*+,-.:;=?@^_`|~", "!\"$&'*+,-.:;=?@^_`|~"},
  };
  for (const Row& r : rows) {
    MemorySink sink;
    WriteNameChars(sink, Bytes(r.text), r.text.size());
    EXPECT_EQ(sink.Bytes(), r.escaped) << r.text;
    char out[64];
    EXPECT_EQ(EscapeNameChars(Bytes(r.text), r.text.size(), out, sizeof out), std::string(r.escaped).size());
    EXPECT_STREQ(out, r.escaped);
  }
}

TEST(Escapes, ANameCutIsNeverInsideAnEscape) {
  char out[7];  // six characters and the NUL
  std::string text = "abcd e";
  EXPECT_EQ(EscapeNameChars(Bytes(text), 6, out, sizeof out), 4u);
  EXPECT_STREQ(out, "abcd");
  EXPECT_EQ(EscapeNameChars(Bytes(text) + 1, 5, out, sizeof out), 6u);
  EXPECT_STREQ(out, "bcd#20");
  EXPECT_EQ(EscapeNameChars(Bytes(text), 6, out, 1), 0u);
  EXPECT_STREQ(out, "");
  // A long name goes to the sink whole, through more than one piece.
  std::string spaces(700, ' ');
  MemorySink sink;
  WriteNameChars(sink, Bytes(spaces), spaces.size());
  std::string want;
  for (int i = 0; i < 700; ++i) want += "#20";
  EXPECT_EQ(sink.Bytes(), want);
}

TEST(Escapes, LiteralBodies) {
  struct Row {
    std::string bytes;
    std::string body;
  } rows[] = {
      {"(a)\\\x01\xFF", "\\(a\\)\\\\\\001\\377"},
      {std::string("\0\x1F\x7F\xE9", 4), "\\000\\037\\177\\351"},
      {"plain text", "plain text"},
      // The continuation comes after the byte that takes the line past 200 columns.
      {std::string(250, 'x'), std::string(201, 'x') + "\\\r\n" + std::string(49, 'x')},
      {std::string(60, '\xE9'), [] {
         std::string s;
         for (int i = 0; i < 51; ++i) s += "\\351";
         s += "\\\r\n";
         for (int i = 51; i < 60; ++i) s += "\\351";
         return s;
       }()},
      {std::string(101, '('), [] {
         std::string s;
         for (int i = 0; i < 101; ++i) s += "\\(";
         return s + "\\\r\n";
       }()},
  };
  for (const Row& r : rows) {
    MemorySink sink;
    WriteLiteralBody(sink, Bytes(r.bytes), r.bytes.size());
    EXPECT_EQ(sink.Bytes(), r.body) << r.bytes.substr(0, 20);
  }
}

TEST(Escapes, HexBodies) {
  MemorySink sink;
  std::string bytes("\0\xAB\x7F", 3);
  WriteHexBody(sink, Bytes(bytes), bytes.size());
  EXPECT_EQ(sink.Bytes(), "00ab7f");
  // A line end once more than 200 digits stand on the line.
  MemorySink longSink;
  std::string run(102, '\x0F');
  WriteHexBody(longSink, Bytes(run), run.size());
  std::string want;
  for (int i = 0; i < 101; ++i) want += "0f";
  want += "\r\n0f";
  EXPECT_EQ(longSink.Bytes(), want);
}

}  // namespace
}  // namespace pdfcore
