// RECORE through the real engine on word images drawn in the Liberation
// faces (testdata/mkwords.py), each letter's ink known from drawing it alone.
#include "platform/ocrengine/recore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kData = "platform/ocrengine/testdata/";

struct Span {
  int32_t left, right;
};

struct WordImage {
  std::string text;
  int16_t dpi = 300;
  int32_t width = 0, height = 0, bytes = 0;
  std::string pixels;
  std::vector<Span> glyphs;
};

// The words of a list: with their text (words.txt), or without (touching.txt).
std::vector<WordImage> ReadWords(const char* listName, bool withText) {
  std::vector<WordImage> words;
  std::ifstream list(std::string(kData) + listName);
  std::string line;
  while (std::getline(list, line)) {
    WordImage w;
    std::istringstream fields(line);
    std::string file, dpi, spans;
    std::getline(fields, file, '\t');
    std::getline(fields, dpi, '\t');
    if (withText) std::getline(fields, w.text, '\t');
    std::getline(fields, spans);
    w.dpi = static_cast<int16_t>(std::stoi(dpi));
    std::istringstream each(spans);
    for (std::string s; each >> s;) w.glyphs.push_back({std::stoi(s), std::stoi(s.substr(s.find('-') + 1))});
    std::ifstream pbm(std::string(kData) + file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(pbm)), std::istreambuf_iterator<char>());
    int consumed = 0;
    if (std::sscanf(data.c_str(), "P4 %d %d%n", &w.width, &w.height, &consumed) != 2) continue;
    w.bytes = (w.width + 7) / 8;
    w.pixels = data.substr(static_cast<size_t>(consumed) + 1);
    if (w.pixels.size() < static_cast<size_t>(w.bytes) * w.height) continue;
    words.push_back(w);
  }
  return words;
}

// The word read in the word mode: its text and each character's columns.
struct Reading {
  uint16_t status = 0;
  std::string text;
  std::vector<RecoreCharRecord> chars;
  std::vector<RecoreSegment> segments;
};

Reading Read(WordImage& w, int32_t shift) {
  // The word moved right by whole bytes of paper: the columns must follow.
  const int32_t bytes = w.bytes + shift / 8;
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(w.height), std::vector<uint8_t>(static_cast<size_t>(bytes), 0));
  std::vector<uint8_t*> table;
  for (int32_t y = 0; y < w.height; ++y) {
    for (int32_t b = 0; b < w.bytes; ++b)
      rows[static_cast<size_t>(y)][static_cast<size_t>(b + shift / 8)] =
          static_cast<uint8_t>(w.pixels[static_cast<size_t>(y) * w.bytes + b]);
    table.push_back(rows[static_cast<size_t>(y)].data());
  }
  Reading r;
  uint16_t handle = 0;
  if ((r.status = RecoreOpen(&handle)) != kRecoreOk) return r;
  RecoreSetEngineMode(handle, 1);
  RecoreSetLanguages(handle, kRecoreEnglish);
  RecoreSetChoiceCount(handle, 10);
  RecoreSetCharMode(handle, 1);
  RecoreSetResolution(handle, w.dpi);
  const int16_t zone[4] = {0, 0, static_cast<int16_t>(bytes * 8 - 1), static_cast<int16_t>(w.height - 1)};
  r.status = RecoreSetRows(handle, table.data(), static_cast<int16_t>(w.height), static_cast<uint16_t>(bytes));
  if (r.status == kRecoreOk) r.status = RecoreSetImageSize(handle, static_cast<int16_t>(bytes * 8), static_cast<int16_t>(w.height));
  if (r.status == kRecoreOk) r.status = RecoreSetZone(handle, zone, 1);
  if (r.status == kRecoreOk) r.status = RecoreRecognize(handle);
  int16_t count = 0;
  RecoreAnswer* answers = nullptr;
  if (r.status == kRecoreOk && RecoreGetAnswers(handle, &count, &answers) == kRecoreOk && count == 1) {
    r.text.assign(answers[0].text, static_cast<size_t>(answers[0].textLength));
    r.chars.assign(answers[0].chars, answers[0].chars + answers[0].textLength);
    r.segments.assign(answers[0].segments, answers[0].segments + answers[0].segmentCount);
  }
  RecoreReleaseAnswers(handle, count, answers);
  RecoreClose(handle);
  return r;
}

// Each character the engine reads stands on its own letter's ink: its
// columns are the letter's, a pixel either way at most, and the word's one
// segment ends where its last letter does. Thin letters after round ones
// (the u and t of "But,", the t and i of "continent") once got boxes a
// letter to the left, on their neighbours' ink.
TEST(RecoreWordImage, EachCharacterLiesOnItsLettersInk) {
  std::vector<WordImage> words = ReadWords("words.txt", true);
  ASSERT_EQ(words.size(), 7u);
  for (WordImage& w : words)
    for (int32_t shift : {0, 16}) {
      SCOPED_TRACE(w.text + " shifted by " + std::to_string(shift));
      const Reading r = Read(w, shift);
      ASSERT_EQ(r.status, kRecoreOk);
      ASSERT_EQ(r.text, w.text);
      ASSERT_EQ(r.chars.size(), w.glyphs.size());
      for (size_t i = 0; i < r.chars.size(); ++i) {
        SCOPED_TRACE(std::string("character ") + w.text[i]);
        EXPECT_LE(std::abs(r.chars[i].left - (w.glyphs[i].left + shift)), 1);
        EXPECT_LE(std::abs(r.chars[i].right - (w.glyphs[i].right + shift)), 1);
      }
      ASSERT_EQ(r.segments.size(), 1u);
      EXPECT_EQ(r.segments[0].right, r.chars.back().right);
    }
}

// Letters drawn so tight that their ink touches (rn in burn, rnin in
// morning) are one piece of ink: whatever the engine reads there, its
// characters stay on that piece, the first starting where the ink starts
// and the last ending where it ends, so that a character box of the word
// around the piece lines up with them; the characters between share the
// piece in order, none over another.
TEST(RecoreWordImage, CharactersOnTouchingLettersShareTheirInk) {
  std::vector<WordImage> words = ReadWords("touching.txt", false);
  ASSERT_EQ(words.size(), 3u);
  for (WordImage& w : words) {
    const Reading r = Read(w, 0);
    SCOPED_TRACE(r.text);
    ASSERT_EQ(r.status, kRecoreOk);
    ASSERT_FALSE(r.chars.empty());
    std::vector<int32_t> firstLeft(w.glyphs.size(), -1), lastRight(w.glyphs.size(), -1);
    int32_t before = -1;
    for (const RecoreCharRecord& c : r.chars) {
      // In order, each a column wide at least, none over another.
      EXPECT_GT(c.left, before);
      EXPECT_GE(c.right, c.left);
      before = c.right;
      size_t g = 0;
      while (g < w.glyphs.size() && !(c.left >= w.glyphs[g].left && c.right <= w.glyphs[g].right)) ++g;
      ASSERT_LT(g, w.glyphs.size()) << "a character at " << c.left << "-" << c.right << " off the ink";
      if (firstLeft[g] < 0) firstLeft[g] = c.left;
      lastRight[g] = c.right;
    }
    for (size_t g = 0; g < w.glyphs.size(); ++g) {
      EXPECT_EQ(firstLeft[g], w.glyphs[g].left);
      EXPECT_EQ(lastRight[g], w.glyphs[g].right);
    }
  }
}

}  // namespace
