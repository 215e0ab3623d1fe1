// Wildcard matching of names: "*" any run, "?" one character, "\" quotes the next.
#pragma once
#include <string_view>

// True when text matches pattern. Case-sensitive; a backslash that ends the
// pattern matches only the end of the text.
bool MatchWildcard(std::string_view text, std::string_view pattern);
