// The texts follow the locale variables; Italian and Dutch launch errors are their own.
#include "assistant/strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets the three locale variables in turn and checks the index they lead to, then a few of the
// texts themselves. The rows cover the order of the variables, region and encoding suffixes, and
// names that fall back to English. The variables are removed at the end, so values set before the
// test are not restored.
TEST(AssistantStrings, LanguageFromTheLocaleVariables) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    int base;
  };
  const Case cases[] = {
      {"", "", "en_GB.UTF-8", 0},  {"", "", "fr_FR.UTF-8", 5}, {"", "", "fr_CA", 5},
      {"", "", "de_AT", 10},       {"", "", "it_IT", 15},       {"", "", "nl_BE.UTF-8", 20},
      {"", "", "pt_BR", 0},        {"", "", "", 0},             {"", "", "C", 0},
      {"", "", "french", 0},       {"", "de_DE", "it_IT", 10},  {"nl_NL", "de_DE", "it_IT", 20},
  };
  for (const auto& c : cases) {
    ::setenv("LC_ALL", c.all, 1);
    ::setenv("LC_MESSAGES", c.messages, 1);
    ::setenv("LANG", c.lang, 1);
    // String number 2 shows that the number is added to the base: "de_AT" gives 10 + 2 = 12.
    EXPECT_EQ(AssistantLanguageIndex(2), c.base + 2) << c.all << "/" << c.messages << "/" << c.lang;
  }
  ::setenv("LC_ALL", "", 1);
  ::setenv("LC_MESSAGES", "", 1);
  ::setenv("LANG", "it_IT", 1);
  // rfind from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(std::string(AssistantString(3)).rfind("*ITALIAN* ", 0), 0u);
  EXPECT_EQ(std::string(AssistantString(0)), "Mostra file PDF");
  ::setenv("LANG", "nl_NL", 1);
  EXPECT_EQ(std::string(AssistantString(3)).rfind("*DUTCH* ", 0), 0u);
  ::setenv("LANG", "C", 1);
  EXPECT_EQ(std::string(AssistantString(3)), "Error: Could not launch Vapriller.  Vapriller Assistant will terminate.");
  EXPECT_EQ(std::string(AssistantString(4)), "");
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANG");
}

}  // namespace
