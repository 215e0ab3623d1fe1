/*
 * Checks the wildcard matcher with a table of text and pattern pairs, then with two cases a table
 * of C strings suits badly: a long pattern full of stars and text that holds a zero byte.
 */
#include "interp/base/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Wildcard, Matches) {
  const struct {
    const char* text;
    const char* pattern;
    bool expected;
  } cases[] = {
      {"abc", "a*c", true},
      {"ab", "a?c", false},
      {"abc", "a?c", true},
      {"a*", "a\\*", true},     // quoted star is literal
      {"ab", "a\\*", false},
      {"a?", "a\\?", true},
      {"ab", "a\\?", false},
      {"a\\", "a\\\\", true},
      {"abc", "abc\\", true},   // a final backslash matches the end only
      {"abcd", "abc\\", false},
      {"", "", true},
      {"", "*", true},
      {"", "?", false},
      {"x", "", false},
      {"abc", "*", true},
      {"abc", "***", true},
      {"abc", "abc*", true},
      {"abc", "*abc", true},
      {"abc", "ABC", false},    // case-sensitive
      {"abcbd", "a*bd", true},  // the star must give back characters
      {"abcbdx", "a*bd", false},
      {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*iss*ppix", false},
      {"Times-Roman", "Times-*", true},
      {"Times-Roman", "*-R?man", true},
      {"Helvetica", "Times*", false},
  };
  for (const auto& c : cases) {
    // Names the failing pair, since the loop shares one check.
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" against \"" << c.pattern << '"');
    EXPECT_EQ(MatchWildcard(c.text, c.pattern), c.expected);
  }
}

// Only the last star is retried, so 60 stars over 2000 characters need no nested backtracking,
// even when the final "b" is missing.
TEST(Wildcard, ManyStarsStayFast) {
  std::string text(2000, 'a');
  std::string pattern;
  for (int i = 0; i < 60; ++i) pattern += "a*";
  EXPECT_FALSE(MatchWildcard(text, pattern + "b"));
  EXPECT_TRUE(MatchWildcard(text + "b", pattern + "b"));
}

TEST(Wildcard, TextMayHoldZeroBytes) {
  // The explicit length 3 keeps the view from ending at the zero byte.
  EXPECT_TRUE(MatchWildcard(std::string_view("a\0c", 3), "a?c"));
  EXPECT_FALSE(MatchWildcard(std::string_view("a\0c", 3), "a"));
}

}  // namespace
