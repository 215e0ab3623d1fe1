// The standard font names of the job options' font lists and the fonts behind them.
#include "converter/standardnames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "converter/writerparams.h"
#include "tests/testsupport.h"

namespace {

// Keeps the given order by writing through the address of the last null link; no names give a null
// chain. Nodes and names come from calloc and strdup, as in AddStandardNamePartners, so one
// FreeNameChain call can release both sorts of node.
NameChain* Chain(const std::vector<std::string>& names) {
  NameChain* first = nullptr;
  NameChain** tail = &first;
  for (const auto& n : names) {
    auto* c = static_cast<NameChain*>(std::calloc(1, sizeof(NameChain)));
    c->name = strdup(n.c_str());
    *tail = c;
    tail = &c->next;
  }
  return first;
}

std::vector<std::string> Names(const NameChain* c) {
  std::vector<std::string> out;
  for (; c; c = c->next) out.push_back(c->name);
  return out;
}

// Reads the pairs from the font folder's table, not from the compiled one, so a change to only one
// of them fails here.
TEST(StandardNames, EveryPairOfTheFontFolderTableAnswersBothWays) {
  std::ifstream table(SourceDir() + "/fonts/standard35.txt");
  std::string line;
  int pairs = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string standard, font;
    in >> standard >> font;
    EXPECT_EQ(StandardNamePartner(standard), font) << standard;
    EXPECT_EQ(StandardNamePartner(font), standard) << font;
    ++pairs;
  }
  // Without this count a table that cannot be opened would pass, since the loop would never run.
  EXPECT_EQ(pairs, 35);
  // Only a whole name with the same case matches; a beginning such as NimbusRoman has no partner.
  for (const char* none : {"", "Mine", "times-roman", "Times-Roman-Bold", "NimbusRoman"})
    EXPECT_EQ(StandardNamePartner(none), "") << none;
}

// Partners go to the end, in the order of the names that lacked them, and a list that holds both
// names stays as it is.
TEST(StandardNames, ListsGainTheMissingPartnersOnce) {
  const struct {
    std::vector<std::string> in, out;
  } rows[] = {
      {{}, {}},
      {{"Mine"}, {"Mine"}},
      {{"Times-Roman"}, {"Times-Roman", "NimbusRoman-Regular"}},
      {{"NimbusSans-Bold", "Mine"}, {"NimbusSans-Bold", "Mine", "Helvetica-Bold"}},
      {{"Courier", "NimbusMonoPS-Regular"}, {"Courier", "NimbusMonoPS-Regular"}},
      {{"Symbol", "Times-Roman", "ZapfDingbats"},
       {"Symbol", "Times-Roman", "ZapfDingbats", "StandardSymbolsPS", "NimbusRoman-Regular", "D050000L"}},
  };
  for (const auto& r : rows) {
    NameChain* c = Chain(r.in);
    EXPECT_TRUE(AddStandardNamePartners(&c));
    EXPECT_EQ(Names(c), r.out);
    FreeNameChain(&c);
  }
}

}  // namespace
