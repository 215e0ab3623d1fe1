// The standard font names of the embedding lists and the fonts behind them.
#include "pdfout/fonts/standardnames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/testsupport.h"

namespace {

std::string Partner(const std::string& name) {
  const char* p = StandardNamePartner(name.data(), static_cast<unsigned>(name.size()));
  return p ? p : "<none>";
}

TEST(StandardNames, EveryPairOfTheFontFolderTableAnswersBothWays) {
  std::ifstream table(SourceDir() + "/fonts/standard35.txt");
  std::string line;
  int pairs = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string standard, font;
    in >> standard >> font;
    EXPECT_EQ(Partner(standard), font) << standard;
    EXPECT_EQ(Partner(font), standard) << font;
    ++pairs;
  }
  EXPECT_EQ(pairs, 35);
  for (const char* none : {"", "Mine", "times-roman", "Times-Roman-Bold", "NimbusRoman", "Times-Roma"})
    EXPECT_EQ(Partner(none), "<none>") << none;
  // The length counts, not a terminator: "Times-Roman" inside a longer text.
  EXPECT_STREQ(StandardNamePartner("Times-Roman_Bold", 11), "NimbusRoman-Regular");
}

}  // namespace
