// The standard font names and the fonts that stand for them, as the job options' font lists see them.
#pragma once
#include <string>

struct NameChain;

// The other name of a standard font pair (Times-Roman and NimbusRoman-Regular), or empty.
std::string StandardNamePartner(const std::string& name);
// Appends to the chain the partner of each name in it that lacks its partner,
// so that the list names a standard font by either of its names. False when
// memory ran out (the chain then holds what was added).
bool AddStandardNamePartners(NameChain** chain);
