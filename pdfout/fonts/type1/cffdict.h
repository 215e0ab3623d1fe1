// CFF DICT data: the key table of the converter, DICT numbers and the String INDEX's strings.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct T1FontFile;

enum class CFFValueKind { StringId, NoticeString, Boolean, Number, NumberArray, DeltaArray, SixNumbers, BooleanOrArray };

struct CFFDictKey {
  const char* name;
  bool privateDict;
  int32_t op;  // 0x0c00 | x for the two-byte operators 12 x
  CFFValueKind kind;
  const char* defaultText;  // null: always written
};

// The 32 keys in writing order, the Top DICT's first.
constexpr int32_t kCFFDictKeyCount = 32;
constexpr int32_t kCFFFirstPrivateKey = 16;
extern const CFFDictKey kCFFDictKeys[kCFFDictKeyCount];
int32_t CFFDictKeyIndex(std::string_view name);

// The standard strings and the font's own ones, by SID.
class CFFStrings {
 public:
  // The SID of a text, added as a custom string when new.
  int32_t Add(std::string_view text);
  // The SID of a text, -1 when it has none.
  int32_t Find(std::string_view text) const;
  const std::vector<std::string>& Custom() const { return custom_; }

 private:
  std::vector<std::string> custom_;
  std::map<std::string, int32_t, std::less<>> index_;
};

// Appends a DICT operand: CFF integer forms when integral, else a real.
void CFFDictNumber(std::vector<uint8_t>* out, double value);
void CFFDictInteger(std::vector<uint8_t>* out, int64_t value);
void CFFDictOperator(std::vector<uint8_t>* out, int32_t op);
// Bytes of an integer DICT operand.
int32_t CFFDictIntegerSize(int64_t value);

// The Top and Private DICT entries of the key table (the offsets excluded).
void BuildCFFDicts(const T1FontFile& font, CFFStrings* strings, std::vector<uint8_t>* top,
                   std::vector<uint8_t>* priv);
