// Standard font names for the embedding lists.
#include "pdfout/fonts/standardnames.h"

#include <cstring>

namespace {

// Looks a font name up in a fixed table of pairs, comparing length and bytes so that the name
// needs no terminator, and answers with the other half of its pair.
struct Pair {
  const char* standard;
  const char* font;
};
constexpr Pair kPairs[] = {
#include "standardpairs.inc"
};

bool Same(const char* a, const char* name, unsigned length) {
  return std::strlen(a) == length && std::memcmp(a, name, length) == 0;
}

}  // namespace

const char* StandardNamePartner(const char* name, unsigned length) {
  for (const Pair& p : kPairs) {
    if (Same(p.standard, name, length)) return p.font;
    if (Same(p.font, name, length)) return p.standard;
  }
  return nullptr;
}
