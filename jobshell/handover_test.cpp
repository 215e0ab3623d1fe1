// The hand-over records byte for byte: the plain request, the name lists of the names request and the second-instance block.
#include "jobshell/handover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

std::string Bytes(const std::vector<uint8_t>& block, size_t at, size_t n) {
  return std::string(reinterpret_cast<const char*>(block.data()) + at, n);
}

const Names kOddNames = {"/s/a,b.ps", "/s/say \"hi\" it's.ps", "/s/new\nline.ps", "/s/\x01\xff\t|x.ps"};

TEST(HandoverRecords, PlainRecordLayout) {
  std::vector<uint8_t> block = EncodeHandoffRecord({-1, "/in/a.ps", "/out/"});
  ASSERT_EQ(block.size(), kHandoffRecordBytes);
  EXPECT_EQ(Bytes(block, 0, 4), std::string("\xff\xff\xff\xff", 4));
  EXPECT_EQ(Bytes(block, 4, 9), std::string("/in/a.ps\0", 9));
  EXPECT_EQ(Bytes(block, 4 + 4096, 6), std::string("/out/\0", 6));
}

TEST(HandoverRecords, NamesRequestCarriesEveryByteButNul) {
  std::vector<uint8_t> block;
  ASSERT_TRUE(EncodeNamesRequest({2, kOddNames, "/out/x,y.pdf"}, &block));
  ASSERT_EQ(block.size(), kHandoffRecordBytes);
  // The plain request's record: flag, the names each with its NUL, the output field.
  EXPECT_EQ(Bytes(block, 0, 4), std::string("\x02\0\0\0", 4));
  std::string list = EncodeNameList(kOddNames);
  EXPECT_EQ(Bytes(block, 4, list.size() + 1), list + std::string(1, '\0'));
  EXPECT_EQ(Bytes(block, 4 + 4096, 13), std::string("/out/x,y.pdf\0", 13));
  NamesRequest back;
  ASSERT_TRUE(DecodeNamesRequest(block, &back));
  EXPECT_EQ(back.flag, 2);
  EXPECT_EQ(back.names, kOddNames);
  EXPECT_EQ(back.output, "/out/x,y.pdf");

  // What the fields cannot hold is refused whole, never cut.
  const struct {
    const char* what;
    NamesRequest r;
    bool ok;
  } rows[] = {
      {"longest name", {0, {std::string(4094, 'n')}, ""}, true},
      {"name too long", {0, {std::string(4095, 'n')}, ""}, false},
      {"names too long together", {0, {std::string(2047, 'n'), std::string(2047, 'm')}, ""}, false},
      {"empty name", {0, {"/a.ps", ""}, ""}, false},
      {"name with a NUL", {0, {std::string("/a\0b.ps", 7)}, ""}, false},
      {"longest output", {0, {"/a.ps"}, std::string(4095, 'o')}, true},
      {"output too long", {0, {"/a.ps"}, std::string(4096, 'o')}, false},
      {"no names", {0, {}, ""}, true},
  };
  for (const auto& row : rows) {
    std::vector<uint8_t> b;
    EXPECT_EQ(EncodeNamesRequest(row.r, &b), row.ok) << row.what;
    if (!row.ok) continue;
    NamesRequest r;
    ASSERT_TRUE(DecodeNamesRequest(b, &r)) << row.what;
    EXPECT_EQ(r.names, row.r.names) << row.what;
    EXPECT_EQ(r.output, row.r.output) << row.what;
  }

  // A block of another size, or a field without its NUL, is refused.
  std::vector<uint8_t> bad = block;
  bad.pop_back();
  EXPECT_FALSE(DecodeNamesRequest(bad, &back));
  bad = block;
  bad[4 + 4095] = 'x';
  EXPECT_FALSE(DecodeNamesRequest(bad, &back));
  bad = block;
  std::fill(bad.begin() + 4 + 4096, bad.end(), 'x');
  EXPECT_FALSE(DecodeNamesRequest(bad, &back));
}

TEST(HandoverRecords, SecondInstanceListFormAndNameList) {
  // The list form, as the text is.
  SecondInstanceBlock text{1, "/out/", "\"/a b.ps\" \"/c.ps\"", {}};
  std::vector<uint8_t> tb = EncodeSecondInstance(text);
  ASSERT_EQ(tb.size(), 8 + 4096 + text.text.size() + 1);
  SecondInstanceBlock back;
  ASSERT_TRUE(DecodeSecondInstance(tb, &back));
  EXPECT_EQ(back.mode, 1);
  EXPECT_EQ(back.text, text.text);
  EXPECT_TRUE(back.names.empty());

  // A name list: n counts every name's NUL, then the block's own NUL.
  SecondInstanceBlock names{0, "/out/", "", kOddNames};
  std::vector<uint8_t> nb = EncodeSecondInstance(names);
  std::string list = EncodeNameList(kOddNames);
  ASSERT_EQ(nb.size(), 8 + 4096 + list.size() + 1);
  EXPECT_EQ(Bytes(nb, 4, 4), std::string({static_cast<char>(list.size()), 0, 0, 0}));
  EXPECT_EQ(Bytes(nb, 8 + 4096, list.size() + 1), list + std::string(1, '\0'));
  ASSERT_TRUE(DecodeSecondInstance(nb, &back));
  EXPECT_EQ(back.names, kOddNames);
  EXPECT_EQ(back.text, "");
  EXPECT_EQ(back.output, "/out/");
  // An empty name is not sent.
  SecondInstanceBlock withEmpty{0, "", "", {"/a.ps", "", "/b.ps"}};
  ASSERT_TRUE(DecodeSecondInstance(EncodeSecondInstance(withEmpty), &back));
  EXPECT_EQ(back.names, (Names{"/a.ps", "/b.ps"}));

  // Name lists that do not end with a NUL or hold an empty name, and lying lengths, are refused.
  auto Block = [](const std::string& t, uint32_t n) {
    std::vector<uint8_t> b = {0, 0, 0, 0, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0};
    b.insert(b.end(), 4096, 0);
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
    return b;
  };
  const struct {
    const char* what;
    std::string text;
    bool ok;
  } rows[] = {
      {"list", std::string("/a\0/b\0", 6), true},
      {"last name without NUL", std::string("/a\0/b", 5), false},
      {"empty name inside", std::string("/a\0\0/b\0", 7), false},
      {"empty first name", std::string("\0/a\0", 4), false},
      {"list form", "/a /b", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(DecodeSecondInstance(Block(row.text, static_cast<uint32_t>(row.text.size())), &back), row.ok) << row.what;
  }
  EXPECT_FALSE(DecodeSecondInstance(Block("/a", 3), &back));
  std::vector<uint8_t> unterminated = nb;
  unterminated.back() = 'x';
  EXPECT_FALSE(DecodeSecondInstance(unterminated, &back));
}

}  // namespace
