// The Type 1 to CFF converter: one Type 1 font program in, the bare CFF FontSet of a
// FontFile3 stream with Subtype Type1C out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Converts a Type 1 font program to a CFF font set holding that one font, with
// Type 2 charstrings (Subrs expanded, flex and hint replacement kept).
//
// type1, length: the font program as a FontFile holds it (or as a .t1 file on
// disk): clear text, then the eexec part, binary or hex; the trailer of zeros
// and cleartomark may follow or not.
// glyphs: null converts every charstring; otherwise the names of the glyphs to
// keep (".notdef" and the base and accent of every accented glyph kept are added;
// names the font lacks are skipped).
// cff: receives the CFF bytes on success (its previous content is replaced).
// message: on failure, why the font must stay Type 1 (a Private key the format
// cannot carry such as RndStemUp, a bad charstring, an unreadable font).
//
// Returns true on success. Never throws for bad font data; a failure leaves *cff
// empty. Self-contained: it keeps no state between calls.
bool ConvertType1ToCFF(const uint8_t* type1, size_t length, const std::vector<std::string>* glyphs,
                       std::vector<uint8_t>* cff, std::string* message);

// The same from one file to another, as the font writer's temporary files hold them:
// reads input ("rb") and writes the CFF to output ("wb"). False with the message
// ("ioerror [name]\n" when a file cannot be read or written); the output file may
// then hold partial data and is the caller's to remove.
bool ConvertType1FileToCFF(const std::string& input, const std::string& output, std::string* message);
