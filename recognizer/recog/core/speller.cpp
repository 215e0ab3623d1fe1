/*
 * Checks words against a language's main dictionary and the user's own, and asks for alternative
 * spellings, all through a replaceable library. The blackboard's calls fetch its speller and turn
 * answer 0 into true and any other answer, or having no speller, into false. OpenSpeller closes
 * the former speller, then opens a new one for the language set beforehand; a failed open still
 * leaves that speller in place, answering as far as it got. Language and library are process-wide
 * state, put back to their defaults by a reset that closes the speller first.
 */
#include "recognizer/recog/core/speller.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/xdg.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/recstate.h"

namespace {

// Also the answer given without asking the library, as for a null word or a speller that has no
// main dictionary block.
constexpr int32_t kNotInDictionary = 8;
// 916 is 0x394: a high byte of 0x03, which later requests keep, over the low byte 0x94, which is
// kDefaultMode.
constexpr uint32_t kRequestWord = 916;
constexpr int32_t kDefaultMode = 148;

// Indexed by language id, so the order is fixed: id 1, the default in SpellerState, is "useng". A
// longer list also needs the bound in SpellerLanguageWord raised.
const char* const kLanguageWords[] = {"ukeng", "useng", "dutch", "french", "german", "italian", "spanish", "swedish"};

// Recognition confusions the alternates try: what was seen, "=", what was meant.
const char* const kOCRPairs[] = {
    "0=O",  "$=S",  "c=e",  "c=o",  "cl=d", "d=al", "d=cl", "e=a",   "e=c",  "f=i",  "fi=fl", "fl=fi", "h=k",
    "!=l",  "i=l",  "l=i",  "l=t",  "l=I",  "ll=U", "ll=n", "ll=h",  "nn=rm", "rn=m", "n=ri", "m=rn",  "m=re",
    "m=ro", "m=in", "s=a",  "u=v",  "1=l",  "1=I",  "I=l",  "I=i",   "K=X",  "U=ll", "vv=w", "VV=W",  "X=K",
};

// The closing 0 is needed because the set is passed as a bare pointer without a length.
const char kLeading[] = {'\x2D', '\x27', '\x22', '\x23', '\x28', '\x2A', '\x5B', '\x7B', '\x60', '\x3C',
                         '\x2F', '\x40', '\x91', '\x92', '\x93', '\xA1', '\xAB', '\xBF', 0};
const char kTrailing[] = {'\x2D', '\x27', '\x2E', '\x21', '\x22', '\x25', '\x26', '\x29', '\x2A', '\x2B',
                          '\x2C', '\x2F', '\x3A', '\x3B', '\x3C', '\x3D', '\x3E', '\x3F', '\x40', '\x5C',
                          '\x5D', '\x5F', '\x60', '\x7B', '\x7C', '\x7D', '\x92', '\x94', '\xBB', 0};

// cp1252 to the code page 850 forms the dictionaries are looked up in.
const uint8_t kCharMap[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x81, 0x27, 0x9F, 0x22, 0x2F, 0xCE, 0xCE, 0x5E, 0x25, 0x53, 0x27, 0x4F, 0x8D, 0x8E, 0x8F,
    0x90, 0x27, 0x27, 0x22, 0x22, 0xFA, 0x2D, 0x2D, 0x7E, 0x54, 0x73, 0x27, 0x6F, 0x9D, 0x9E, 0x59,
    0xFF, 0x21, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0x22, 0xAA, 0xF0, 0xA9, 0xEE,
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0x22, 0xAC, 0xAB, 0xF3, 0xA8,
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98,
};

struct SpellerState {
  int32_t language = 1;
  // Null stands for hunspell's library. The pointer is borrowed and nothing here deletes it, so
  // the object must outlive its use.
  SpellLibrary* library = nullptr;
};

SpellerState& Globals() {
  static SpellerState state;
  return state;
}

// Looked up at each use instead of being kept by the speller. A library must therefore be set
// before Open and stay until Close, or it would be handed dictionaries that another one opened.
SpellLibrary& Library() {
  SpellerState& g = Globals();
  return g.library ? *g.library : HunspellLibrary();
}

// The speller lives in the blackboard pool: it goes before the pools do.
void ResetSpeller() {
  // Closing comes first because Close finds its library through Globals(); with the state already
  // cleared, hunspell would be asked to close what another library opened.
  TheBlackboard().CloseSpeller();
  Globals() = SpellerState();
}

void EnsureReset() {
  // The static initialiser runs once, so the reset is registered a single time however often the
  // setters and OpenSpeller come through here.
  static bool registered = (RegisterStateReset(ResetSpeller), true);
  (void)registered;
}

// The OCR table as the library takes it: NUL-terminated pairs, then an empty one.
const char* OCRTable() {
  // Built on the first call and shared from then on. "0=O" and its NUL fill bytes 0 to 3, so "$=S"
  // starts at 4. Pairs have at most five characters, so the 39 of them need no more than 234
  // bytes; a longer list must still fit in 512 with its last NUL.
  static char table[512];
  static bool made = false;
  if (!made) {
    size_t at = 0;
    for (const char* pair : kOCRPairs) {
      size_t n = std::strlen(pair) + 1;
      std::memcpy(table + at, pair, n);
      at += n;
    }
    table[at] = 0;
    made = true;
  }
  return table;
}

bool IsLetterOrDigit(char c) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  int32_t index = CharToClassIndex(static_cast<unsigned char>(c));
  if (index < 0) return false;
  kwCharClass cls;
  cls.SetClass(index);
  return cls.IsAlnum();
}

}  // namespace

const char* SpellerLanguageWord(int32_t languageId) {
  if (languageId < 0 || languageId > 7) return nullptr;
  return kLanguageWords[languageId];
}

// Takes effect at the next OpenSpeller; a speller already open keeps its dictionaries. The id is
// checked in Open, not here.
void SetSpellerLanguage(int32_t languageId) {
  EnsureReset();
  Globals().language = languageId;
}

int32_t GetSpellerLanguage() { return Globals().language; }

void SetSpellLibrary(SpellLibrary* library) {
  EnsureReset();
  Globals().library = library;
}

// Returns at the first step that fails without undoing the earlier ones; mainOpen_ and userOpen_
// record how far it got, so that Close releases just that. An unknown language leaves both blocks
// null, while a failed user dictionary leaves a main one that still answers SpellWord.
Status kwSpeller::Open(int32_t languageId) {
  Close();
  const char* word = SpellerLanguageWord(languageId);
  if (!word) return RecordError(kStatusWrongObject);
  // The blocks come from the pool that holds the speller, so the speller itself must be allocated
  // from a pool.
  Pool* pool = PoolOfBlock(this);
  main_ = static_cast<SpellMainHandle*>(PoolAlloc(sizeof(SpellMainHandle), 1, pool));
  request_ = static_cast<SpellRequest*>(PoolAlloc(sizeof(SpellRequest), 1, pool));
  if (!main_ || !request_) {
    // One of the two allocations may have succeeded, so both blocks are given back.
    PoolFree(main_);
    PoolFree(request_);
    main_ = nullptr;
    request_ = nullptr;
    return RecordError(kStatusNoMemory);
  }
  new (main_) SpellMainHandle();
  new (request_) SpellRequest();
  request_->requestWord = kRequestWord;
  request_->code = 8;
  request_->buffer = alternateBuffer_;
  std::string folder = GetModuleFolderText();
  // For language 1 this is useng.ndx in the module folder.
  std::string mainPath = folder + "/" + word + ".ndx";
  std::string userPath = XdgDataHome() + "/quorinth/custdict.spl";
  SpellLibrary& lib = Library();
  if (lib.OpenMainDictionary(main_, mainPath.c_str(), kSpellOpenFlags) != 0) return RecordError(kStatusWrongObject);
  mainOpen_ = true;
  if (lib.SetOCRTable(main_, OCRTable()) != 0 || lib.SetLeadingPunctuation(main_, kLeading) != 0 ||
      lib.SetTrailingPunctuation(main_, kTrailing) != 0)
    return RecordError(kStatusWrongObject);
  if (lib.OpenUserDictionary(&user_, userPath.c_str(), 0) != 0) return RecordError(kStatusWrongObject);
  userOpen_ = true;
  for (uint32_t& w : user_.words) w = 0;
  int32_t access = lib.SetSpellerAccess(main_, kSpellAccessWords);
  // Records that the user dictionary opened, which CheckWord insists on, so it does not depend on
  // how the access and map steps turn out.
  openFlag_ = 1;
  if (access != 0 || lib.SetSpellerCharMap(main_, kCharMap) != 0) return RecordError(kStatusWrongObject);
  return kStatusOk;
}

// May be called at any stage and more than once: the flags limit the library calls to dictionaries
// that did open, and flags and pointers end at their unopened values. The dictionaries are closed
// before the blocks go, because main_ is the handle the library is given.
void kwSpeller::Close() {
  SpellLibrary& lib = Library();
  if (userOpen_) lib.CloseUserDictionary(&user_);
  if (mainOpen_ && main_) lib.CloseMainDictionary(main_);
  userOpen_ = false;
  mainOpen_ = false;
  openFlag_ = 0;
  PoolFree(main_);
  PoolFree(request_);
  main_ = nullptr;
  request_ = nullptr;
}

int32_t kwSpeller::SpellWord(const char* word) {
  if (!main_ || !word) return kNotInDictionary;
  // ",-a" has more than two characters and '-' is no letter or digit, so it gets 8 without a
  // lookup; ",a1" and the two-character ",-" go on to the library.
  if (word[0] == ',' && std::strlen(word) > 2 && !IsLetterOrDigit(word[1])) return kNotInDictionary;
  return Library().SpellWord(main_, word, &user_);
}

// Has no comma rule, unlike SpellWord, so ",.." is looked up here but refused there.
int32_t kwSpeller::CheckWord(const char* word) {
  if (!openFlag_ || !main_ || !word) return 1;
  SpellLibrary& lib = Library();
  // The access setting stays with the main handle after the call, so it is put back below; left at
  // numbers, later SpellWord calls would accept "21st", which they otherwise reject.
  lib.SetSpellerAccess(main_, kSpellAccessNumbers);
  int32_t answer = lib.SpellWord(main_, word, &user_);
  lib.SetSpellerAccess(main_, kSpellAccessWords);
  return answer;
}

int32_t kwSpeller::GetFirstAlternate(int32_t mode, const char* word, const char** out) {
  if (!main_ || !request_ || !word) return kNotInDictionary;
  // Starting from 0x394, mode 2 makes the request 0x302, and mode 0, taken as 148 (0x94), makes it
  // 0x394 again.
  uint32_t low = static_cast<uint32_t>(mode == 0 ? kDefaultMode : mode) & 0xFF;
  // Bits 8-15 stay; the mode goes into the low byte and the high half is cleared.
  request_->requestWord = (request_->requestWord & 0xFF00u) | low;
  // Cleared so that a pointer left by an earlier request cannot pass for a new result.
  request_->alternate = nullptr;
  if (Library().GetFirstAlternate(main_, word, request_, &user_) != kSpellFound || !request_->alternate)
    return kNotInDictionary;
  if (out) *out = request_->alternate;
  return 0;
}

int32_t kwSpeller::GetNextAlternate(const char* word, const char** out) {
  if (!main_ || !request_ || !word) return kNotInDictionary;
  // The low 16 bits stay, so the mode of the last GetFirstAlternate still holds, 0x302 after mode
  // 2. That call has to come first, as this one only continues its search.
  request_->requestWord &= 0xFFFFu;
  request_->alternate = nullptr;
  if (Library().GetNextAlternate(main_, word, request_, &user_) != kSpellFound || !request_->alternate)
    return kNotInDictionary;
  if (out) *out = request_->alternate;
  return 0;
}

Status kwBlackboard::OpenSpeller() {
  EnsureReset();
  CloseSpeller();
  kwSpeller* speller = new (PoolGlobals().bbPool) kwSpeller();
  // The class's operator new is noexcept, so a failed allocation shows up as null and not as an
  // exception.
  if (!speller) return RecordError(kStatusNoMemory);
  // Stored before Open runs, so the blackboard owns the speller even when opening fails, and
  // CloseSpeller can free it.
  speller_ = speller;
  return speller->Open(Globals().language);
}

void kwBlackboard::CloseSpeller() {
  kwSpeller* speller = static_cast<kwSpeller*>(speller_);
  if (!speller) return;
  speller_ = nullptr;
  delete speller;
}

bool kwBlackboard::IsWordSpelled(const char* word) {
  kwSpeller* s = GetSpeller();
  return s && s->SpellWord(word) == 0;
}

bool kwBlackboard::CheckWord(const char* word) {
  kwSpeller* s = GetSpeller();
  return s && s->CheckWord(word) == 0;
}

bool kwBlackboard::GetFirstAlternate(int32_t mode, const char* word, const char** out) {
  kwSpeller* s = GetSpeller();
  return s && s->GetFirstAlternate(mode, word, out) == 0;
}

bool kwBlackboard::GetNextAlternate(const char* word, const char** out) {
  kwSpeller* s = GetSpeller();
  return s && s->GetNextAlternate(word, out) == 0;
}
