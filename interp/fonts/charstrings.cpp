// Type 1 charstring decryption and the byte ranges of font data: strings, arrays of strings, font files, CIDFontType 0 maps.
#include "interp/fonts/charstrings.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/fonts/fontnames.h"

namespace {

// Finds charstrings in font data and hands them out as blocks. ReadFontDataRange is the common
// reader: it points into a string, copies across strings or asks the font file, depending on the
// source. The CID and Subrs functions first read a map through it, take two neighbouring offsets
// as start and end, and read that range the same way. Whoever receives a block releases it with
// ReleaseFontFileBlock. Decryption is separate and works on plain byte buffers.
constexpr uint32_t kMapChunk = 1000;

// A CID key that must be there (undefined otherwise) and be an integer.
int32_t CIDInteger(const PSObject& dict, FName key) {
  PSObject v;
  if (!DictFind(dict, FontName(key), &v)) RaiseUndefined();
  if (!IsType(v, PSObjectType::Integer)) RaiseInvalidFont();
  return ObjectIntValue(v);
}

// Widths stop at 4 because ReadBigEndian gathers into 32 bits. Width 0 is allowed and reads as 0.
int32_t MapWidth(const PSObject& dict, FName key) {
  int32_t w = CIDInteger(dict, key);
  if (w < 0 || w > 4) RaiseInvalidFont();
  return w;
}

// GlyphData and the font-file entry beside it.
void GlyphDataSource(const PSObject& cidFont, PSObject* source, PSObject* file) {
  if (!DictFind(cidFont, FontName(FName::GlyphData), source)) RaiseUndefined();
  *file = MakeNull();
  // Only an integer source keeps its bytes in the font file; for the others file stays null.
  if (IsType(*source, PSObjectType::Integer)) DictFindNoCheck(cidFont, FontFileRecordKey(), file);
}

FontDataBlock* RangeOrRaise(const PSObject& file, const PSObject& source, uint32_t offset, uint32_t length) {
  FontDataBlock* b = ReadFontDataRange(file, source, offset, length);
  if (!b) RaiseInvalidFont();
  return b;
}

// Releases the block on every way out of a scope.
struct HeldBlock {
  FontDataBlock* block;
  ~HeldBlock() { ReleaseFontFileBlock(block); }
};

}  // namespace

uint32_t ReadBigEndian(const uint8_t* p, int32_t width) {
  uint32_t v = 0;
  for (int32_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// The output index never passes the input index and each byte is read before any write, so out may
// be data itself.
uint32_t DecipherCharstring(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t skip) {
  uint16_t r = kCharstringKey;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = data[i];
    uint8_t plain = uint8_t(c ^ (r >> 8));
    // The state advances with the cipher byte, not the plain one, and keeps 16 bits. From 4330
    // (0x10EA) a cipher byte 0x01 gives plain 0x11 and the next state 42702.
    r = uint16_t((c + r) * 52845u + 22719u);
    if (i >= skip) out[i - skip] = plain;
  }
  return length > skip ? length - skip : 0;
}

uint32_t DecryptCharstring(const uint8_t* data, uint32_t length, uint8_t* out, int32_t lenIV) {
  if (lenIV < 0 || uint32_t(lenIV) >= length) RaiseInvalidFont();
  return DecipherCharstring(data, length, out, uint32_t(lenIV));
}

FontDataBlock* ReadFontDataRange(const PSObject& fontFile, const PSObject& source, uint32_t offset, uint32_t length) {
  // Summed in 64 bits, so a large offset plus length cannot wrap and pass the range checks.
  uint64_t end = uint64_t(offset) + length;
  if (IsType(source, PSObjectType::Integer)) {
    // The sign is tested first, since a negative total would turn into a huge unsigned one.
    if (ObjectIntValue(source) < 0 || end > uint64_t(ObjectIntValue(source))) RaiseInvalidFont();
    return GetFontFileBlock(fontFile, offset, length);
  }
  if (IsType(source, PSObjectType::String)) {
    if (end > ObjLength(source)) RaiseInvalidFont();
    return NewFontDataBlock(length, ObjectText(source) + offset);
  }
  if (!IsArrayLike(source)) return nullptr;
  uint32_t count = ObjLength(source);
  uint64_t at = 0;  // where the current string starts
  PSObject part;
  FontDataBlock* copy = nullptr;
  uint32_t filled = 0;
  // The strings count as one run of bytes. For [(ABCDE) (xyz)], offset 3 and length 4, the first
  // pass copies DE and the second xy.
  for (uint32_t i = 0; i < count && filled < length; ++i) {
    ArrayGet(source, i, &part);
    if (!IsType(part, PSObjectType::String)) {
      ReleaseFontFileBlock(copy);
      RaiseInvalidFont();
    }
    uint64_t size = ObjLength(part), next = at + size;
    uint64_t from = offset + filled;
    if (from < next) {
      uint32_t in = uint32_t(from - at);
      // A range lying wholly in one string needs no copy; the block points at that string's bytes.
      if (!copy && end <= next) return NewFontDataBlock(length, ObjectText(part) + in);
      if (!copy) copy = NewFontDataBlock(length, nullptr);
      uint32_t n = uint32_t(size - in < length - filled ? size - in : length - filled);
      std::memcpy(const_cast<uint8_t*>(copy->data) + filled, ObjectText(part) + in, n);
      filled += n;
    }
    at = next;
  }
  if (length == 0 && offset <= at) return NewFontDataBlock(0, nullptr);
  // The strings ended before the range did, so a partly filled copy is released before raising.
  if (filled < length || !copy) {
    ReleaseFontFileBlock(copy);
    RaiseInvalidFont();
  }
  return copy;
}

FontDataBlock* GetCIDGlyphData(const PSObject& cidFont, int32_t cid, int32_t* fdIndex) {
  *fdIndex = 0;
  if (cid < 0 || cid >= CIDInteger(cidFont, FName::CIDCount)) return nullptr;
  PSObject source, file, directory, value;
  GlyphDataSource(cidFont, &source, &file);
  // These keys are read before GlyphDirectory is looked at, so they must be present and valid even
  // when the directory supplies the data.
  int32_t mapOffset = CIDInteger(cidFont, FName::CIDMapOffset);
  int32_t gd = MapWidth(cidFont, FName::GDBytes), fdb = MapWidth(cidFont, FName::FDBytes);
  if (DictFindNoCheck(cidFont, FontName(FName::GlyphDirectory), &directory)) {
    if (IsType(directory, PSObjectType::Dictionary)) {
      if (!DictFindNoCheck(directory, MakeInteger(cid), &value)) return nullptr;
    } else if (IsArrayLike(directory)) {
      if (uint32_t(cid) >= ObjLength(directory)) return nullptr;
      ArrayGet(directory, uint32_t(cid), &value);
    } else {
      return nullptr;
    }
    // An entry that is no string, or is too short for its FD index, counts as a CID without data.
    if (!IsType(value, PSObjectType::String) || ObjLength(value) < uint32_t(fdb)) return nullptr;
    *fdIndex = int32_t(ReadBigEndian(ObjectText(value), fdb));
    return NewFontDataBlock(ObjLength(value) - uint32_t(fdb), ObjectText(value) + fdb);
  }
  if (mapOffset < 0) RaiseInvalidFont();
  uint32_t entry = uint32_t(fdb + gd);
  uint64_t p = uint64_t(cid) * entry + uint64_t(mapOffset);
  // Rounding down to a multiple of 1000 lets neighbouring CIDs ask for the same range. CID 500
  // with 3-byte entries and a map at 2 gives p 1502, start 1000 and want 1006.
  uint64_t start = p / kMapChunk * kMapChunk;
  uint32_t want = 2 * entry + kMapChunk;
  // The map block may run past the data's end: take what there is.
  uint64_t total = IsType(source, PSObjectType::Integer) ? uint64_t(ObjectIntValue(source))
                   : IsType(source, PSObjectType::String) ? ObjLength(source)
                                                          : 0;
  if (IsArrayLike(source)) {
    PSObject part;
    for (uint32_t i = 0; i < ObjLength(source); ++i) {
      ArrayGet(source, i, &part);
      if (IsType(part, PSObjectType::String)) total += ObjLength(part);
    }
  }
  // The entry after this one is needed too, because its offset ends the charstring. Once both fit,
  // cutting want at the data's end cannot lose them.
  if (p + 2 * entry > total) RaiseInvalidFont();
  if (start + want > total) want = uint32_t(total - start);
  uint32_t offset = 0, next = 0;
  {
    HeldBlock map{RangeOrRaise(file, source, uint32_t(start), want)};
    const uint8_t* e = map.block->data + (p - start);
    *fdIndex = int32_t(ReadBigEndian(e, fdb));
    offset = ReadBigEndian(e + fdb, gd);
    next = ReadBigEndian(e + entry + fdb, gd);
  }
  // Equal offsets mean a CID without a charstring, though its FD index is already set; offsets
  // running backwards are an error.
  if (next <= offset) {
    if (next < offset) RaiseInvalidFont();
    return nullptr;
  }
  return RangeOrRaise(file, source, offset, next - offset);
}

namespace {

struct SubrMap {
  PSObject source, file;
  int32_t count, width;
  FontDataBlock* map;
};

SubrMap ReadSubrMap(const PSObject& cidFont, const PSObject& fd) {
  SubrMap m{};
  GlyphDataSource(cidFont, &m.source, &m.file);
  PSObject priv;
  if (!DictFind(fd, FontName(FName::Private), &priv) || !IsType(priv, PSObjectType::Dictionary)) RaiseInvalidFont();
  int32_t at = CIDInteger(priv, FName::SubrMapOffset);
  m.width = CIDInteger(priv, FName::SDBytes);
  m.count = CIDInteger(priv, FName::SubrCount);
  if (m.width < 0 || m.width > 4 || m.count < 0 || at < 0) RaiseInvalidFont();
  // One offset more than there are Subrs, the last marking the end: 4 Subrs of width 1 take 5
  // bytes.
  uint64_t bytes = (uint64_t(m.count) + 1) * uint64_t(m.width);
  if (bytes > 0x7FFFFFFF) RaiseInvalidFont();
  m.map = RangeOrRaise(m.file, m.source, uint32_t(at), uint32_t(bytes));
  return m;
}

}  // namespace

void GetCIDSubrsBlock(const PSObject& cidFont, const PSObject& fd, FontDataBlock** map, FontDataBlock** subrs,
                      int32_t* count, int32_t* width) {
  SubrMap m = ReadSubrMap(cidFont, fd);
  *map = m.map;
  *subrs = nullptr;
  *count = m.count;
  *width = m.width;
  if (m.width == 0) return;
  // The range from the first offset to the last covers all the Subrs. The offsets between them are
  // not checked here.
  uint32_t first = ReadBigEndian(m.map->data, m.width);
  uint32_t last = ReadBigEndian(m.map->data + uint32_t(m.count) * uint32_t(m.width), m.width);
  if (last < first) {
    ReleaseFontFileBlock(m.map);
    *map = nullptr;
    RaiseInvalidFont();
  }
  if (last == first) return;
  HandlerFrame f;
  // The map is already in the caller's hands, so if this read fails it is released and the pointer
  // cleared before the error goes on.
  if (!RunProtected(f, [&] { *subrs = RangeOrRaise(m.file, m.source, first, last - first); })) {
    ReleaseFontFileBlock(m.map);
    *map = nullptr;
    Reraise(f);
  }
}

FontDataBlock* GetCIDSubrData(const PSObject& cidFont, const PSObject& fd, int32_t n) {
  SubrMap m = ReadSubrMap(cidFont, fd);
  uint32_t offset = 0, next = 0;
  {
    HeldBlock map{m.map};
    // An index out of range answers null instead of raising; HeldBlock still releases the map.
    if (n < 0 || n >= m.count || m.width == 0) return nullptr;
    offset = ReadBigEndian(m.map->data + uint32_t(n) * uint32_t(m.width), m.width);
    next = ReadBigEndian(m.map->data + uint32_t(n + 1) * uint32_t(m.width), m.width);
  }
  if (next <= offset) {
    if (next < offset) RaiseInvalidFont();
    return nullptr;
  }
  return RangeOrRaise(m.file, m.source, offset, next - offset);
}
