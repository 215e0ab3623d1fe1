// The standard font names and the fonts that stand for them, as the font
// lists of the writer parameters (AlwaysEmbed, NeverEmbed) see them.
#pragma once

// The other name of a standard font pair (Times-Roman and
// NimbusRoman-Regular) for the `length` characters at `name`, or null.
const char* StandardNamePartner(const char* name, unsigned length);
