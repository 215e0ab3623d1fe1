// Standard font names for the Always and Never lists.
#include "converter/standardnames.h"

#include <cstdlib>
#include <cstring>

#include "converter/writerparams.h"

namespace {

struct Pair {
  const char* standard;
  const char* font;
};
constexpr Pair kPairs[] = {
#include "standardpairs.inc"
};

bool InChain(const NameChain* c, const std::string& name) {
  for (; c; c = c->next) {
    if (name == c->name) return true;
  }
  return false;
}

}  // namespace

std::string StandardNamePartner(const std::string& name) {
  for (const Pair& p : kPairs) {
    if (name == p.standard) return p.font;
    if (name == p.font) return p.standard;
  }
  return "";
}

bool AddStandardNamePartners(NameChain** chain) {
  NameChain** tail = chain;
  while (*tail) tail = &(*tail)->next;
  // The walk also reaches the nodes it appends, and still ends: Times-Roman gains
  // NimbusRoman-Regular, whose own partner InChain then finds in the chain. A name listed twice
  // gains one partner.
  for (NameChain* c = *chain; c; c = c->next) {
    std::string partner = StandardNamePartner(c->name);
    if (partner.empty() || InChain(*chain, partner)) continue;
    // calloc leaves next null, so the new node ends the chain. It is linked only after its name is
    // copied, so a failure leaves the chain whole.
    auto* n = static_cast<NameChain*>(std::calloc(1, sizeof(NameChain)));
    char* t = n ? strdup(partner.c_str()) : nullptr;
    if (!t) {
      std::free(n);
      return false;
    }
    n->name = t;
    *tail = n;
    tail = &n->next;
  }
  return true;
}
