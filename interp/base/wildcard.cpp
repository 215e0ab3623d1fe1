// Wildcard matching with one backtrack point (the last star), linear in practice.
#include "interp/base/wildcard.h"

#include <cstddef>

bool MatchWildcard(std::string_view text, std::string_view pattern) {
  // A backslash that ends the pattern quotes nothing: the pattern ends there.
  size_t plen = pattern.size();
  for (size_t i = 0; i < plen; ++i) {
    if (pattern[i] == '\\') {
      if (i + 1 == plen) plen = i;
      ++i;
    }
  }
  size_t t = 0;
  size_t p = 0;
  size_t starPattern = std::string_view::npos;  // pattern position after the last star
  size_t starText = 0;                          // text position that star has consumed up to
  for (;;) {
    if (p < plen && pattern[p] == '*') {
      starPattern = ++p;
      starText = t;
      continue;
    }
    if (p < plen && t < text.size()) {
      char want = pattern[p];
      size_t next = p + 1;
      bool any = want == '?';
      if (want == '\\') {
        want = pattern[p + 1];
        next = p + 2;
      }
      if (any || text[t] == want) {
        p = next;
        ++t;
        continue;
      }
    } else if (p == plen && t == text.size()) {
      return true;
    }
    // Mismatch: let the last star take one more character.
    if (starPattern == std::string_view::npos || starText >= text.size()) return false;
    t = ++starText;
    p = starPattern;
  }
}
