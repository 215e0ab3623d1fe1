// The font database writer: every section in the layout the reader decodes.
#include "tools/fontdbgen/dbwriter.h"

#include <algorithm>
#include <cctype>
#include <queue>
#include <stdexcept>
#include <tuple>

namespace fontdb {

namespace {

// Serialises fonts into one big-endian byte image. A first pass over the fonts gathers shared
// glyph lists and counts the differences that will be coded; Huffman trees are built from those
// counts before anything is written. Then come the header, lists, trees, glyph-name text, records
// and name index, and at the end the header's slot table is patched with the places they landed.
// The counting pass and WriteRecord must derive the same differences in the same way, or a value
// may have no code. Broken limits are reported by exception, so no partial result is returned.
constexpr uint32_t kMagic = 44478;
constexpr uint32_t kVersion = 3;
// Each escape is a tree symbol of its own that announces a literal value. A real difference equal
// to the escape number is itself sent as a literal, so the symbol stays unambiguous.
constexpr int32_t kWidthEscape = -1009;
constexpr int32_t kPairEscape = -154;
constexpr int32_t kBoxEscape = 1048;
constexpr int32_t kMissingWidth = 250;

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

// A Huffman tree over int32 symbols: leaves 0..V-1, internal nodes V..V+I-1.
struct Tree {
  // A leaf's node number is its index here, so the order of this vector is part of the format.
  std::vector<int32_t> values;
  std::vector<int32_t> first, second;  // per internal node: the child of bit 1, of bit 0
  int32_t root = 0;
  // Used only while writing; the file holds the child links, from which the codes follow.
  std::map<int32_t, std::vector<uint8_t>> codes;
};

// Values seen once go through the escape when it has room for them.
std::map<int32_t, int64_t> Frequent(const std::map<int32_t, int64_t>& counts, int32_t escape) {
  // A literal has 12 bits of magnitude, so a value beyond 4095 either way keeps its own symbol
  // even if seen once. With 5 seen once and 7 seen three times, 7 gets a code and 5 goes through
  // the escape.
  std::map<int32_t, int64_t> kept{{escape, 1}};
  for (const auto& [v, c] : counts)
    if (c >= 2 || v > 4095 || v < -4095) kept[v] += c;
  // If only the escape is left, a second symbol is added, because BuildTree refuses fewer than
  // two; it is chosen to differ from the escape.
  if (kept.size() < 2) kept[escape == 0 ? 1 : 0] = 1;
  return kept;
}

// Joins the two lightest nodes until one is left. Leaves 0, 1, 2 with counts 1, 1, 2 first give
// node 3 from 0 and 1; leaf 2 and node 3 then tie at 2 and the older leaf comes first, so the root
// is node 4 and the codes are 01, 00 and 1.
Tree BuildTree(const std::map<int32_t, int64_t>& counts) {
  if (counts.size() < 2) Fail("a tree needs two symbols");
  Tree t;
  using Item = std::tuple<int64_t, int32_t, int32_t>;  // count, order, node
  // The creation order breaks ties between equal counts, so the same input gives the same tree and
  // the same bytes.
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
  int32_t order = 0;
  for (const auto& [v, c] : counts) {
    q.emplace(c, order++, int32_t(t.values.size()));
    t.values.push_back(v);
  }
  const auto leaves = int32_t(t.values.size());
  while (q.size() > 1) {
    auto [c1, o1, n1] = q.top();
    q.pop();
    auto [c2, o2, n2] = q.top();
    q.pop();
    t.first.push_back(n1);
    t.second.push_back(n2);
    // Internal nodes are numbered after all the leaves, in the order they are made, so children
    // have lower numbers than their parent.
    q.emplace(c1 + c2, order++, leaves + int32_t(t.first.size()) - 1);
  }
  t.root = std::get<2>(q.top());
  // Codes by walking down from the root.
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> stack{{t.root, {}}};
  while (!stack.empty()) {
    auto [node, path] = stack.back();
    stack.pop_back();
    if (node < leaves) {
      t.codes[t.values[size_t(node)]] = path;
      continue;
    }
    auto a = path, b = path;
    a.push_back(1);
    b.push_back(0);
    stack.push_back({t.first[size_t(node - leaves)], a});
    stack.push_back({t.second[size_t(node - leaves)], b});
  }
  return t;
}

void WriteTree(ByteWriter& w, const Tree& t) {
  w.Number(int32_t(t.first.size()));
  w.Number(int32_t(t.values.size()));
  w.Number(t.root);
  for (const auto* a : {&t.first, &t.second}) {
    int32_t last = 0;
    for (size_t i = 0; i < a->size(); ++i) {
      // The child links are stored as differences from the previous link, which keeps most numbers
      // short; the first is stored whole. Leaf values further down are not differenced.
      w.Number(i == 0 ? (*a)[0] : (*a)[i] - last);
      last = (*a)[i];
    }
  }
  for (int32_t v : t.values) w.Number(v);
}

// Bits least significant first into big-endian 32-bit words.
class BitWriter {
 public:
  explicit BitWriter(ByteWriter& w) : w_(w) {}
  // The first bit goes to the lowest place of the word. Bytes reach the output only in whole
  // words, so nothing else may be written to the same ByteWriter until Finish.
  void Bit(uint32_t b) {
    word_ |= (b & 1u) << used_;
    ++total_;
    if (++used_ == 32) {
      w_.U32(word_);
      word_ = 0;
      used_ = 0;
    }
  }
  void Bits(uint32_t v, int32_t n) {
    for (int32_t i = 0; i < n; ++i) Bit(v >> i);
  }
  void Code(const std::vector<uint8_t>& code) {
    for (uint8_t b : code) Bit(b);
  }
  // The reader takes the next word as soon as one is used up, so a
  // sequence that fills its last word exactly is followed by one more.
  void Finish() {
    // Thirty-two bits give two words, the second zero; 33 bits also give two. A sequence without
    // bits writes nothing at all.
    if (total_ > 0 && (used_ > 0 || total_ % 32 == 0)) w_.U32(word_);
    word_ = 0;
    used_ = 0;
    total_ = 0;
  }

 private:
  ByteWriter& w_;
  uint32_t word_ = 0;
  int32_t used_ = 0;
  int64_t total_ = 0;
};

// Writes each value as its tree code, or as escape, sign bit and 12 bits of magnitude, low bit
// first. With no code of its own, -300 becomes the escape, a 1, then 001101001000.
void CodeValues(ByteWriter& w, const Tree& t, int32_t escape, const std::vector<int32_t>& values) {
  BitWriter bits(w);
  for (int32_t v : values) {
    auto it = t.codes.find(v);
    if (v != escape && it != t.codes.end()) {
      bits.Code(it->second);
      continue;
    }
    int32_t magnitude = v < 0 ? -v : v;
    if (magnitude > 4095) Fail("a value beyond the escape's 12 bits");
    bits.Code(t.codes.at(escape));
    bits.Bit(v < 0 ? 1 : 0);
    bits.Bits(uint32_t(magnitude), 12);
  }
  bits.Finish();
}

// The k-th value is added to entry k to give entry k + 1; the last is 0.
std::vector<int32_t> Increments(const std::vector<int32_t>& values) {
  // 500, 520, 510 gives 20, -10, 0. The result is as long as the input, and the first value has to
  // be stored separately.
  std::vector<int32_t> d;
  for (size_t k = 0; k < values.size(); ++k) d.push_back(k + 1 < values.size() ? values[k + 1] - values[k] : 0);
  return d;
}

std::string Upper(std::string s) {
  // Changes ASCII letters only, so the result does not depend on the locale.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

struct IndexKey {
  std::string key;
  uint32_t value;
};

// Writes the subtree of keys[lo, hi) (children first); answers its node offset.
uint32_t WriteIndexNode(ByteWriter& w, const std::vector<IndexKey>& keys, size_t lo, size_t hi, int32_t most) {
  // Builds a B-tree over sorted keys. A range that fits becomes a leaf; a larger one is cut into
  // groups with one key between neighbours, and those keys form the parent node.
  size_t n = hi - lo;
  std::vector<size_t> separators;
  std::vector<uint32_t> children;
  if (n > size_t(most)) {
    // One group more than the separators, rounded up and capped at most + 1. With most = 2 and 7
    // keys there are 3 groups; the 5 keys that are not separators split as 2, 2, 1, and the
    // separators are keys 2 and 5.
    size_t groups = std::min<size_t>(size_t(most) + 1, (n + 1 + size_t(most)) / (size_t(most) + 1));
    groups = std::max<size_t>(groups, 2);
    size_t rest = n - (groups - 1), at = lo;
    for (size_t g = 0; g < groups; ++g) {
      size_t size = rest / groups + (g < rest % groups ? 1 : 0);
      children.push_back(WriteIndexNode(w, keys, at, at + size, most));
      at += size;
      if (g + 1 < groups) separators.push_back(at++);
    }
  } else {
    for (size_t i = lo; i < hi; ++i) separators.push_back(i);
  }
  // Taken only after the recursion has written the children, whose offsets this node needs.
  auto offset = uint32_t(w.Size());
  w.U16(uint32_t(separators.size()));
  // 1 marks a leaf, 0 a node with children.
  w.U16(children.empty() ? 1 : 0);
  for (size_t i : separators) {
    w.U32(keys[i].value);
    w.String(keys[i].key);
    w.U32(0);
    w.U16(0);
    w.U8(0);
  }
  // There is one more child link than keys, and a leaf writes them too, as zeros.
  for (size_t i = 0; i <= separators.size(); ++i) w.U32(children.empty() ? 0 : children[i]);
  return offset;
}

struct Lists {
  std::vector<std::vector<int32_t>> lists;
  // Fonts with the same glyphs share one list and one selector. The selector is a single byte in
  // the record, hence the limit.
  int32_t Select(const std::vector<int32_t>& list) {
    for (size_t i = 0; i < lists.size(); ++i)
      if (lists[i] == list) return int32_t(i);
    if (lists.size() >= 255) Fail("more than 255 glyph lists");
    lists.push_back(list);
    return int32_t(lists.size()) - 1;
  }
};

void WriteRecord(ByteWriter& w, const FontEntry& f, int32_t selector, const std::vector<int32_t>& list,
                 const std::vector<std::string>& names, const Tree& widthTree, const Tree& pairTree,
                 const Tree& boxTree) {
  // The record opens with its own absolute offset, but the section offsets inside it count from
  // this point.
  const size_t r = w.Size();
  w.U32(uint32_t(r));
  // Holds the place of the nine section offsets, filled in at the very end when they are known.
  for (int32_t i = 0; i < 9; ++i) w.U16(0);
  w.U16(0);
  w.U16(0);
  w.U8(uint32_t(selector));
  w.U8(0);  // pair list 0: empty
  w.U32(f.flags);
  w.U32(0);
  if (f.name.size() > 62 || f.fullName.size() > 30 || f.familyName.size() > 29) Fail("a name too long: " + f.name);
  w.String(f.name);
  // Zero when the family name is longer than the font name, so the stored length does not exceed
  // that of the name before it.
  w.U8(uint32_t(f.familyName.size() <= f.name.size() ? f.familyName.size() : 0));
  w.String(f.fullName);
  w.String(f.familyName + " ");  // the reader drops the last character
  w.String("");
  for (int32_t i = 0; i < 4; ++i) w.U16(0);
  w.U32(0);
  w.U16(0);
  w.U16(0);
  for (int32_t i = 0; i < 8; ++i) w.U16(0);
  for (uint32_t b : {32u, 255u, 117u, 0u}) w.U8(b);
  for (int32_t i = 0; i < 3; ++i) w.U8(0);
  for (int16_t v : f.bbox) w.U16(uint16_t(v));
  for (int32_t i = 0; i < 6; ++i) w.U32(0);
  w.U16(uint16_t(f.capHeight));
  w.U16(uint16_t(f.xHeight));
  w.U16(uint16_t(f.ascent));
  w.U16(uint16_t(f.descent));
  w.U16(0);
  w.U16(0);
  w.U16(uint16_t(f.italicAngle88));
  for (int32_t i = 0; i < 3; ++i) w.U16(0);
  w.U16(0);
  // Stems: StemV first, StemH third.
  w.U16(uint16_t(f.stemV));
  w.U16(0);
  w.U16(uint16_t(f.stemH));
  w.U16(0);
  w.U16(0);
  w.U16(0);
  w.U16(0);
  w.U16(0);  // seven values
  w.U16(0);
  w.U8(0);
  w.U16(0);
  w.U8(0);
  w.U16(0);
  w.U16(0);
  for (int32_t i = 0; i < 2 + 4 + 4; ++i) w.U16(0);  // groups 1 to 3
  uint16_t s[9] = {};
  // Gives the current place within the record and stops if 16 bits cannot hold it.
  auto here = [&]() {
    size_t at = w.Size() - r;
    if (at > 0xffff) Fail("a record beyond 64 KB: " + f.name);
    return uint16_t(at);
  };
  s[3] = here();
  for (int32_t i = 0; i < 8; ++i) w.U16(0);
  w.U8(0);
  s[5] = here();
  w.U8(0);
  // Widths over the glyph list.
  s[0] = here();
  std::vector<int32_t> widths;
  // The lookup cannot miss, because the list was made from exactly the glyph names this font has
  // widths for.
  for (int32_t g : list) widths.push_back(f.widths.at(names[size_t(g)]));
  w.U16(uint16_t(int16_t(widths[0])));
  // The start value went out as 16 bits; the differences follow, including the final 0, so there
  // are as many codes as glyphs.
  CodeValues(w, widthTree, kWidthEscape, Increments(widths));
  s[1] = here();
  w.U16(0);
  // No values, hence no bits: the pair section is just its zero start value.
  CodeValues(w, pairTree, kPairEscape, {});
  s[2] = here();
  w.U16(0);
  s[4] = here();
  // Four separate sequences, one per box edge, each with its own start value. A glyph without a
  // box counts as 0, as in the counting pass; a box that is present must have four values.
  for (int32_t k = 0; k < 4; ++k) {
    std::vector<int32_t> v;
    for (int32_t g : list) {
      auto it = f.boxes.find(names[size_t(g)]);
      v.push_back(it == f.boxes.end() ? 0 : it->second[size_t(k)]);
    }
    w.U16(uint16_t(int16_t(v[0])));
    CodeValues(w, boxTree, kBoxEscape, Increments(v));
  }
  // The last three sections share one offset, the end of the record.
  s[6] = s[7] = s[8] = here();
  if (w.Size() - r > 0xffff) Fail("a record beyond 64 KB: " + f.name);
  // The offsets start four bytes in, after the record's own offset.
  for (int32_t i = 0; i < 9; ++i) w.PutU16At(r + 4 + size_t(2 * i), s[i]);
}

}  // namespace

void ByteWriter::U16(uint32_t v) {
  U8(v >> 8);
  U8(v);
}
void ByteWriter::U32(uint32_t v) {
  U16(v >> 16);
  U16(v);
}
// Overwrites bytes that must already exist; it does not grow the buffer.
void ByteWriter::PutU32At(size_t at, uint32_t v) {
  for (int32_t i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
void ByteWriter::PutU16At(size_t at, uint32_t v) {
  bytes[at] = uint8_t(v >> 8);
  bytes[at + 1] = uint8_t(v);
}

// Small numbers take one byte, 10 to 246; up to 1142 either way takes two, with a lead byte of 247
// to 254; the rest take 255 and four bytes. 300 is 247, 181, and -500 is 252, 125. No number
// starts with a byte below 10, which leaves 9 free as the mark in RunArray.
void ByteWriter::Number(int32_t v) {
  if (v >= -118 && v <= 118) {
    U8(uint32_t(v + 128));
  } else if (v >= 119 && v <= 1142) {
    U8(uint32_t(247 + (v - 119) / 256));
    U8(uint32_t((v - 119) % 256));
  } else if (v <= -119 && v >= -1142) {
    int32_t m = -119 - v;
    U8(uint32_t(251 + m / 256));
    U8(uint32_t(m % 256));
  } else {
    U8(255);
    U32(uint32_t(v));
  }
}

void ByteWriter::RunArray(const std::vector<int32_t>& values) {
  for (size_t i = 0; i < values.size();) {
    size_t j = i;
    while (j < values.size() && values[j] == values[i]) ++j;
    size_t run = j - i;
    // Three or more equal values become the mark 9, the count and the value: 1, 1, 1, 1, 5 is
    // written as 9, 132, 129, 133. Shorter runs are written out.
    if (run >= 3) {
      U8(9);
      Number(int32_t(run));
      Number(values[i]);
    } else {
      for (size_t k = i; k < j; ++k) Number(values[k]);
    }
    i = j;
  }
}

// The length goes in one byte ahead of the text, without a terminator.
void ByteWriter::String(const std::string& s) {
  if (s.size() > 255) Fail("a string beyond 255 bytes");
  U8(uint32_t(s.size()));
  bytes.insert(bytes.end(), s.begin(), s.end());
}

std::vector<uint8_t> WriteFontDatabase(const std::vector<std::string>& glyphNames,
                                       const std::vector<FontEntry>& fonts, const WriterOptions& options) {
  if (options.nodeKeys < 1 || options.nodeKeys > 62) Fail("a name-index node holds 1 to 62 keys");
  std::map<std::string, int32_t> index;
  for (size_t i = 0; i < glyphNames.size(); ++i) index.emplace(glyphNames[i], int32_t(i));
  // Glyph lists and the symbol counts of the trees.
  Lists lists;
  std::vector<int32_t> selectors;
  // Seeding with the escape makes sure each of these trees can code it.
  std::map<int32_t, int64_t> widthCounts{{kWidthEscape, 1}}, boxCounts{{kBoxEscape, 1}};
  // No kerning pairs are written, so this tree has just the two symbols that BuildTree demands.
  std::map<int32_t, int64_t> pairCounts{{kPairEscape, 1}, {0, 1}};
  for (const FontEntry& f : fonts) {
    std::vector<int32_t> list;
    // Walking the names in order gives each list ascending glyph indexes, so fonts with equal
    // glyph sets give equal lists and Select can match them.
    for (size_t i = 0; i < glyphNames.size(); ++i)
      if (f.widths.count(glyphNames[i])) list.push_back(int32_t(i));
    if (list.empty()) Fail("no glyph of the list in " + f.name);
    selectors.push_back(lists.Select(list));
    std::vector<int32_t> widths;
    for (int32_t g : list) widths.push_back(f.widths.at(glyphNames[size_t(g)]));
    // Must match what WriteRecord codes, the trailing 0 included.
    for (int32_t d : Increments(widths)) ++widthCounts[d];
    for (int32_t k = 0; k < 4; ++k) {
      std::vector<int32_t> v;
      for (int32_t g : list) {
        auto it = f.boxes.find(glyphNames[size_t(g)]);
        v.push_back(it == f.boxes.end() ? 0 : it->second[size_t(k)]);
      }
      for (int32_t d : Increments(v)) ++boxCounts[d];
    }
  }
  std::string text;
  for (const std::string& n : glyphNames) {
    if (n.find_first_of("$~") != std::string::npos) Fail("a glyph name with $ or ~");
    // Each name is closed by "$", so A and B become "A$B$"; a "$" inside a name would split it.
    text += n + "$";
  }
  std::map<int32_t, int64_t> charCounts;
  for (char c : text) ++charCounts[int32_t(uint8_t(c))];
  // The text tree keeps all its symbols and has no escape: it is built from the very characters it
  // codes, so each has a code.
  const Tree textTree = BuildTree(charCounts), widthTree = BuildTree(Frequent(widthCounts, kWidthEscape));
  const Tree pairTree = BuildTree(pairCounts), boxTree = BuildTree(Frequent(boxCounts, kBoxEscape));

  ByteWriter w;
  uint32_t slots[28] = {};
  w.U32(kMagic);
  w.U32(kVersion);
  w.U32(0);
  w.U32(0);
  for (int32_t i = 0; i < 28; ++i) w.U32(0);
  // Encoding vectors, glyph lists and pair lists: in the first 64 KB.
  slots[8] = uint32_t(w.Size());
  w.U16(1);
  size_t encodingOffset = w.Size();
  w.U16(0);
  // The field just written gets the place right behind it, where the one vector starts.
  w.PutU16At(encodingOffset, uint32_t(w.Size()));
  {
    // One vector: codes to the first 256 glyph indexes.
    std::vector<int32_t> vector;
    // Codes past the last glyph name map to glyph 0.
    for (int32_t c = 0; c < 256; ++c) vector.push_back(c < int32_t(glyphNames.size()) ? c : 0);
    w.U16(256);
    w.Number(vector[0]);
    std::vector<int32_t> d = Increments(vector);
    // The count and the first value are stored, so 255 differences are enough for 256 entries.
    // With 256 names or more they are all 1, and the vector shrinks to 128, 9, 247, 136, 129 after
    // its count.
    d.pop_back();
    w.RunArray(d);
  }
  slots[6] = uint32_t(w.Size());
  w.U16(uint32_t(lists.lists.size()));
  size_t listOffsets = w.Size();
  for (size_t i = 0; i < lists.lists.size(); ++i) w.U16(0);
  for (size_t i = 0; i < lists.lists.size(); ++i) {
    // List offsets are 16 bits, so a list has to start within the first 64 KB.
    if (w.Size() > 0xffff) Fail("glyph lists beyond 64 KB");
    w.PutU16At(listOffsets + 2 * i, uint32_t(w.Size()));
    const auto& l = lists.lists[i];
    w.U16(uint32_t(l.size()));
    w.Number(l[0]);
    std::vector<int32_t> d = Increments(l);
    d.pop_back();
    w.RunArray(d);
  }
  slots[14] = uint32_t(w.Size());
  w.U16(1);
  // The size is read before these two bytes are added, so size + 2 is the place just after them,
  // where the empty pair list follows.
  w.U16(uint32_t(w.Size() + 2));
  w.U16(0);
  if (w.Size() > 0xffff) Fail("lists beyond 64 KB");
  // Trees and the glyph-name text.
  const Tree* trees[4] = {&textTree, &widthTree, &pairTree, &boxTree};
  for (int32_t i = 0; i < 4; ++i) {
    slots[i] = uint32_t(w.Size());
    WriteTree(w, *trees[i]);
  }
  slots[4] = uint32_t(w.Size());
  if (text.size() > 0xffff) Fail("glyph-name text beyond 64 KB");
  w.U16(uint32_t(text.size()));
  std::vector<int32_t> chars;
  for (char c : text) chars.push_back(int32_t(uint8_t(c)));
  // The escape passed here is a number no character can have, and it is not in the tree; each
  // character is found directly.
  CodeValues(w, textTree, -100000, chars);
  // Records, then the name index.
  std::vector<IndexKey> keys;
  for (size_t i = 0; i < fonts.size(); ++i) {
    auto r = uint32_t(w.Size());
    WriteRecord(w, fonts[i], selectors[i], lists.lists[size_t(selectors[i])], glyphNames, widthTree, pairTree,
                boxTree);
    // Keys are in capitals, so names that differ only in case collide and are refused below.
    keys.push_back({Upper(fonts[i].name), r});
  }
  // The index cuts this vector into ranges, so it must be in byte order before the tree is
  // written; sorting also brings equal names together for the check.
  std::sort(keys.begin(), keys.end(), [](const IndexKey& a, const IndexKey& b) {
    return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  });
  for (size_t i = 1; i < keys.size(); ++i)
    if (keys[i].key == keys[i - 1].key) Fail("a name twice: " + keys[i].key);
  uint32_t root = keys.empty() ? 0 : WriteIndexNode(w, keys, 0, keys.size(), options.nodeKeys);
  // Without fonts the root is still a proper node: no keys, the leaf mark and one zero child link,
  // as WriteIndexNode lays out an empty leaf.
  if (keys.empty()) {
    root = uint32_t(w.Size());
    w.U16(0);
    w.U16(1);
    w.U32(0);
  }
  // This slot leads to a four-byte field that holds the root's offset, not to the root itself, as
  // the root is written after its children.
  slots[24] = uint32_t(w.Size());
  w.U32(root);
  // The table starts at 16, after the four header words; slots not set above stay zero.
  for (int32_t i = 0; i < 28; ++i) w.PutU32At(16 + size_t(4 * i), slots[i]);
  // The last four bytes hold their own offset, the file length less 4.
  w.U32(uint32_t(w.Size()));
  return w.bytes;
}

}  // namespace fontdb
