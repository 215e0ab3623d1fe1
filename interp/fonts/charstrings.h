// Type 1 charstring decryption and the byte ranges of font data: strings, arrays of strings, font files, CIDFontType 0 maps.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/fonts/fontfiles.h"

constexpr uint16_t kCharstringKey = 4330;

// Decrypts length bytes into out (which may be data itself), dropping the
// first lenIV; answers length - lenIV. invalidfont when lenIV >= length.
uint32_t DecryptCharstring(const uint8_t* data, uint32_t length, uint8_t* out, int32_t lenIV);
// The cipher itself, unchecked: decrypts length bytes, dropping the first skip; answers how many are left.
uint32_t DecipherCharstring(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t skip);

// The bytes [offset, offset + length) of a data source: an integer (the total
// length of data kept in the font file), a string or an array of strings.
// Null for any other source; invalidfont for a range outside the source.
FontDataBlock* ReadFontDataRange(const PSObject& fontFile, const PSObject& source, uint32_t offset, uint32_t length);

// The charstring of a CID of a CIDFontType 0 font (without its FD index
// bytes) and its FD index; null when the CID is not below CIDCount or has
// no data.
FontDataBlock* GetCIDGlyphData(const PSObject& cidFont, int32_t cid, int32_t* fdIndex);

// The whole SubrMap of an FDArray font, its SubrCount and SDBytes, and one
// block over all its Subrs (null when there are none).
void GetCIDSubrsBlock(const PSObject& cidFont, const PSObject& fd, FontDataBlock** map, FontDataBlock** subrs,
                      int32_t* count, int32_t* width);
// Subrs entry n (below SubrCount) of an FDArray font; null when empty.
FontDataBlock* GetCIDSubrData(const PSObject& cidFont, const PSObject& fd, int32_t n);

// A big-endian unsigned number of width bytes (0 to 4).
uint32_t ReadBigEndian(const uint8_t* p, int32_t width);
