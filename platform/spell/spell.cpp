#include "platform/spell/spell.h"

#include <hunspell.h>
#include <iconv.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The dictionary folders of the hunspell-* packages.
const char* const kDictionaryFolders[] = {"/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts"};

// Bounds of the wildcard lookup: positions filled, words tried.
constexpr size_t kMaxWildcards = 3;
constexpr size_t kMaxWildcardTries = 60000;
constexpr size_t kMaxWildcardAlternates = 3;

bool Readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// An open conversion between two encodings, kept for the thread: opening one
// costs more than converting a word. ascii is true when the bytes below 0x80
// come out unchanged, so that a plain ASCII word needs no conversion at all.
struct Converter {
  std::string from, to;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  bool ascii = false;
};

bool RunIconv(iconv_t cd, const std::string& text, std::string* out) {
  // Back to the initial shift state: a failed word must not spoil the next one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out->clear();
  std::string in = text;
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    out->append(buffer, static_cast<size_t>(outPtr - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  return true;
}

Converter* ConverterFor(const char* from, const char* to) {
  struct Converters {
    std::vector<std::unique_ptr<Converter>> open;
    ~Converters() {
      for (auto& c : open)
        if (c->cd != reinterpret_cast<iconv_t>(-1)) iconv_close(c->cd);
    }
  };
  thread_local Converters converters;
  for (auto& c : converters.open)
    if (c->from == from && c->to == to) return c.get();
  auto c = std::make_unique<Converter>();
  c->from = from;
  c->to = to;
  c->cd = iconv_open(to, from);
  if (c->cd != reinterpret_cast<iconv_t>(-1)) {
    std::string ascii, back;
    for (int b = 1; b < 0x80; ++b) ascii += static_cast<char>(b);
    c->ascii = RunIconv(c->cd, ascii, &back) && back == ascii;
  }
  converters.open.push_back(std::move(c));
  return converters.open.back().get();
}

// text converted from one encoding to another; false when a character has no form there.
bool Convert(const std::string& text, const char* from, const char* to, std::string* out) {
  Converter* c = ConverterFor(from, to);
  if (c->cd == reinterpret_cast<iconv_t>(-1)) return false;
  if (c->ascii) {
    bool plain = true;
    for (char ch : text)
      if (static_cast<unsigned char>(ch) >= 0x80) {
        plain = false;
        break;
      }
    if (plain) {
      *out = text;
      return true;
    }
  }
  return RunIconv(c->cd, text, out);
}

// A loaded dictionary pair, kept for the process: every page opens the
// dictionary again, and loading one takes longer than reading a page's words.
struct Dictionary {
  Hunhandle* handle = nullptr;
  std::string encoding;
  std::string tryLetters;  // cp1252 letters of the affix file's TRY line
  ~Dictionary() {
    if (handle) Hunspell_destroy(handle);
  }
};

std::map<std::string, std::unique_ptr<Dictionary>>& LoadedDictionaries() {
  static auto* loaded = new std::map<std::string, std::unique_ptr<Dictionary>>();
  return *loaded;
}

std::string ReadTryLine(const std::string& affPath) {
  std::ifstream in(affPath);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("TRY", 0) == 0 && line.size() > 4 && (line[3] == ' ' || line[3] == '\t')) {
      size_t start = line.find_first_not_of(" \t", 3);
      if (start == std::string::npos) return "";
      size_t end = line.find_first_of(" \t\r", start);
      return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
  }
  return "";
}

Dictionary* LoadDictionary(const std::string& stem) {
  auto& loaded = LoadedDictionaries();
  auto found = loaded.find(stem);
  if (found != loaded.end()) return found->second.get();
  std::string aff = stem + ".aff", dic = stem + ".dic";
  if (!Readable(aff) || !Readable(dic)) return nullptr;
  auto d = std::make_unique<Dictionary>();
  d->handle = Hunspell_create(aff.c_str(), dic.c_str());
  if (!d->handle) return nullptr;
  const char* enc = Hunspell_get_dic_encoding(d->handle);
  d->encoding = enc && enc[0] ? enc : "ISO8859-1";
  std::string letters;
  std::string tryLine = ReadTryLine(aff);
  // Each letter on its own, so that one without a cp1252 form is left out alone.
  std::string utf8;
  if (Convert(tryLine, d->encoding.c_str(), "UTF-8", &utf8)) {
    for (size_t i = 0; i < utf8.size();) {
      size_t len = 1;
      unsigned char b = static_cast<unsigned char>(utf8[i]);
      if (b >= 0xF0) len = 4;
      else if (b >= 0xE0) len = 3;
      else if (b >= 0xC0) len = 2;
      std::string one;
      if (Convert(utf8.substr(i, len), "UTF-8", "CP1252", &one) && one.size() == 1 &&
          letters.find(one[0]) == std::string::npos)
        letters += one;
      i += len;
    }
  }
  d->tryLetters = letters;
  Dictionary* raw = d.get();
  loaded.emplace(stem, std::move(d));
  return raw;
}

// The dictionary stem a ".ndx" file names: its first line that is not empty
// and not a comment; a relative name is taken beside the file, and a bare
// name not found there in the dictionary folders.
std::string ResolveStem(const char* ndxPath) {
  std::ifstream in(ndxPath);
  if (!in) return "";
  std::string line, name;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t end = line.find_last_not_of(" \t\r");
    name = line.substr(start, end - start + 1);
    break;
  }
  if (name.empty()) return "";
  if (name[0] == '/') return name;
  std::string folder(ndxPath);
  size_t slash = folder.rfind('/');
  std::string beside = slash == std::string::npos ? name : folder.substr(0, slash + 1) + name;
  if (name.find('/') != std::string::npos || (Readable(beside + ".aff") && Readable(beside + ".dic"))) return beside;
  for (const char* folder : kDictionaryFolders) {
    std::string stem = std::string(folder) + "/" + name;
    if (Readable(stem + ".aff") && Readable(stem + ".dic")) return stem;
  }
  return "";
}

// Answers already given on this handle: the word calls are asked the same
// words again and again on a page, and hunspell's suggestions take tens of
// milliseconds. Keyed by what the answer depends on besides the dictionary:
// the access (numbers taken as words or not), the lookup mode and the core
// word; emptied when the OCR table, the punctuation sets, the character map
// or the user dictionary change.
struct AnswerCache {
  uint64_t user = 0;
  std::unordered_map<std::string, bool> spells;
  std::unordered_map<std::string, std::vector<std::string>> alternates;
  void Clear() {
    spells.clear();
    alternates.clear();
  }
  // A page with endless distinct words starts over rather than growing without bound.
  void Bound() {
    if (spells.size() + alternates.size() > kMaxCachedAnswers) Clear();
  }
  static constexpr size_t kMaxCachedAnswers = 20000;
};

struct MainState {
  Dictionary* dictionary = nullptr;
  AnswerCache cache;
  std::vector<std::pair<std::string, std::string>> ocrTable;
  std::string leading, trailing;
  int32_t access = kSpellAccessWords;
  bool haveMap = false;
  uint8_t map[256] = {};
  std::vector<std::string> alternates;
  size_t next = 0;
};

struct UserState {
  std::vector<std::string> words;
  uint64_t id = NextUserId();  // tells the answer cache one open user dictionary from the next
  static uint64_t NextUserId() {
    static std::atomic<uint64_t> next{0};
    return ++next;
  }
};

MainState* StateOf(SpellMainHandle* main) { return main ? static_cast<MainState*>(main->state) : nullptr; }
UserState* StateOf(SpellUserHandle* user) { return user ? static_cast<UserState*>(user->state) : nullptr; }

// The word in the dictionary's encoding: through the character map to code
// page 850 when a map is set, else from code page 1252.
bool ToDictionary(const MainState& s, const std::string& word, std::string* out) {
  if (!s.haveMap) return Convert(word, "CP1252", s.dictionary->encoding.c_str(), out);
  std::string mapped = word;
  for (char& c : mapped) c = static_cast<char>(s.map[static_cast<unsigned char>(c)]);
  return Convert(mapped, "CP850", s.dictionary->encoding.c_str(), out);
}

// The word with the leading and trailing punctuation set aside.
void Strip(const MainState& s, const std::string& word, std::string* prefix, std::string* core, std::string* suffix) {
  size_t begin = 0, end = word.size();
  while (begin < end && s.leading.find(word[begin]) != std::string::npos) ++begin;
  while (end > begin && s.trailing.find(word[end - 1]) != std::string::npos) --end;
  *prefix = word.substr(0, begin);
  *core = word.substr(begin, end - begin);
  *suffix = word.substr(end);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits joined by ".,:/-", or digits with an ordinal suffix.
bool IsNumberWord(const std::string& word) {
  size_t digits = 0, i = 0;
  while (i < word.size() && (IsDigit(word[i]) || std::strchr(".,:/-", word[i]))) {
    if (IsDigit(word[i])) ++digits;
    ++i;
  }
  if (digits == 0) return false;
  if (i == word.size()) return true;
  if (word.size() - i != 2 || !IsDigit(word[i - 1])) return false;
  std::string suffix = word.substr(i);
  for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th";
}

bool InUserWords(const UserState* user, const std::string& word) {
  if (!user) return false;
  for (const std::string& w : user->words)
    if (w == word) return true;
  return false;
}

// The punctuation-free core of a word is a word of either dictionary.
bool CoreSpells(const MainState& s, const std::string& core, const UserState* user) {
  if (core.empty()) return false;
  if (s.access == kSpellAccessNumbers && IsNumberWord(core)) return true;
  if (InUserWords(user, core)) return true;
  std::string converted;
  if (!ToDictionary(s, core, &converted)) return false;
  return Hunspell_spell(s.dictionary->handle, converted.c_str()) != 0;
}

// The cache key of an answer: access and mode in front of the core word.
std::string CacheKey(int32_t access, uint32_t mode, const std::string& core) {
  std::string key;
  key += access == kSpellAccessNumbers ? 'n' : 'w';
  key += static_cast<char>(mode & 0xFF);
  key += core;
  return key;
}

// The cache for the answers with this user dictionary.
AnswerCache& CacheFor(MainState& s, const UserState* user) {
  const uint64_t id = user ? user->id : 0;
  if (s.cache.user != id) {
    s.cache.Clear();
    s.cache.user = id;
  }
  s.cache.Bound();
  return s.cache;
}

bool CachedCoreSpells(MainState& s, const std::string& core, const UserState* user) {
  AnswerCache& cache = CacheFor(s, user);
  std::string key = CacheKey(s.access, 0, core);
  auto found = cache.spells.find(key);
  if (found != cache.spells.end()) return found->second;
  bool answer = CoreSpells(s, core, user);
  cache.spells.emplace(std::move(key), answer);
  return answer;
}

void AddOnce(std::vector<std::string>* list, const std::string& word) {
  for (const std::string& w : *list)
    if (w == word) return;
  list->push_back(word);
}

void OcrAlternates(const MainState& s, const std::string& core, const UserState* user, std::vector<std::string>* out) {
  for (const auto& pair : s.ocrTable) {
    const std::string& seen = pair.first;
    if (seen.empty()) continue;
    for (size_t at = core.find(seen); at != std::string::npos; at = core.find(seen, at + 1)) {
      std::string candidate = core.substr(0, at) + pair.second + core.substr(at + seen.size());
      if (candidate != core && CoreSpells(s, candidate, user)) AddOnce(out, candidate);
    }
  }
}

void WildcardAlternates(const MainState& s, const std::string& core, const UserState* user,
                        std::vector<std::string>* out) {
  std::vector<size_t> places;
  for (size_t i = 0; i < core.size(); ++i)
    if (core[i] == '^') places.push_back(i);
  const std::string& letters = s.dictionary->tryLetters;
  if (places.empty() || places.size() > kMaxWildcards || letters.empty()) return;
  std::vector<size_t> choice(places.size(), 0);
  std::string candidate = core;
  size_t tries = 0;
  while (out->size() < kMaxWildcardAlternates && tries < kMaxWildcardTries) {
    for (size_t k = 0; k < places.size(); ++k) candidate[places[k]] = letters[choice[k]];
    ++tries;
    if (CoreSpells(s, candidate, user)) AddOnce(out, candidate);
    size_t k = places.size();
    while (k > 0) {
      --k;
      if (++choice[k] < letters.size()) break;
      choice[k] = 0;
      if (k == 0) return;
    }
  }
}

void SuggestedAlternates(const MainState& s, const std::string& core, std::vector<std::string>* out) {
  std::string converted;
  if (core.empty() || !ToDictionary(s, core, &converted)) return;
  char** list = nullptr;
  int n = Hunspell_suggest(s.dictionary->handle, &list, converted.c_str());
  for (int i = 0; i < n; ++i) {
    std::string back;
    // A suggestion without a cp1252 form is skipped.
    if (Convert(list[i], s.dictionary->encoding.c_str(), "CP1252", &back) && !back.empty()) AddOnce(out, back);
  }
  if (list) Hunspell_free_list(s.dictionary->handle, &list, n);
}

int32_t Hand(MainState& s, SpellRequest* request) {
  if (s.next >= s.alternates.size()) return 8;
  const std::string& found = s.alternates[s.next++];
  request->alternate = found.c_str();
  // The buffer keeps what fits; the alternate itself is the whole word.
  if (request->buffer) {
    size_t n = found.size() < static_cast<size_t>(kSpellBufferChars - 1) ? found.size()
                                                                         : static_cast<size_t>(kSpellBufferChars - 1);
    std::memcpy(request->buffer, found.data(), n);
    request->buffer[n] = 0;
  }
  return kSpellFound;
}

class Hunspell final : public SpellLibrary {
 public:
  int32_t OpenMainDictionary(SpellMainHandle* main, const char* path, uint32_t) override {
    if (!main || !path) return 1;
    CloseMainDictionary(main);
    std::string stem = ResolveStem(path);
    if (stem.empty()) return 2;
    Dictionary* d = LoadDictionary(stem);
    if (!d) return 3;
    auto* s = new MainState();
    s->dictionary = d;
    main->state = s;
    return 0;
  }
  int32_t SetOCRTable(SpellMainHandle* main, const char* table) override {
    MainState* s = StateOf(main);
    if (!s || !table) return 1;
    s->ocrTable.clear();
    s->cache.Clear();
    for (const char* p = table; *p; p += std::strlen(p) + 1) {
      const char* eq = std::strchr(p + 1, '=');
      if (!eq) return 1;
      s->ocrTable.emplace_back(std::string(p, static_cast<size_t>(eq - p)), std::string(eq + 1));
    }
    return 0;
  }
  int32_t SetLeadingPunctuation(SpellMainHandle* main, const char* set) override {
    MainState* s = StateOf(main);
    if (!s || !set) return 1;
    s->leading = set;
    s->cache.Clear();
    return 0;
  }
  int32_t SetTrailingPunctuation(SpellMainHandle* main, const char* set) override {
    MainState* s = StateOf(main);
    if (!s || !set) return 1;
    s->trailing = set;
    s->cache.Clear();
    return 0;
  }
  int32_t OpenUserDictionary(SpellUserHandle* user, const char* path, uint32_t) override {
    if (!user || !path) return 1;
    CloseUserDictionary(user);
    auto* u = new UserState();
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
      if (!line.empty()) u->words.push_back(line);
    }
    user->state = u;
    return 0;
  }
  int32_t SetSpellerAccess(SpellMainHandle* main, int32_t access) override {
    MainState* s = StateOf(main);
    if (!s || (access != kSpellAccessWords && access != kSpellAccessNumbers)) return 1;
    s->access = access;
    return 0;
  }
  int32_t SetSpellerCharMap(SpellMainHandle* main, const uint8_t* map) override {
    MainState* s = StateOf(main);
    if (!s || !map) return 1;
    std::memcpy(s->map, map, sizeof s->map);
    s->haveMap = true;
    s->cache.Clear();
    return 0;
  }
  int32_t SpellWord(SpellMainHandle* main, const char* word, SpellUserHandle* user) override {
    MainState* s = StateOf(main);
    if (!s || !word) return 1;
    std::string prefix, core, suffix;
    Strip(*s, word, &prefix, &core, &suffix);
    // A word made only of the punctuation the speller sets aside (a leader of
    // periods, a dash) has nothing left that could be misspelt: accepted. The
    // caller refuses the mark runs it does not want (a comma before marks).
    if (core.empty()) return *word ? 0 : 1;
    return CachedCoreSpells(*s, core, StateOf(user)) ? 0 : 1;
  }
  int32_t GetFirstAlternate(SpellMainHandle* main, const char* word, SpellRequest* request,
                            SpellUserHandle* user) override {
    MainState* s = StateOf(main);
    if (!s || !word || !request) return 8;
    s->alternates.clear();
    s->next = 0;
    std::string prefix, core, suffix;
    Strip(*s, word, &prefix, &core, &suffix);
    const uint32_t mode = request->requestWord & 0xFF;
    AnswerCache& cache = CacheFor(*s, StateOf(user));
    std::string key = CacheKey(s->access, mode, core);
    auto cached = cache.alternates.find(key);
    if (cached == cache.alternates.end()) {
      std::vector<std::string> found;
      switch (mode) {
        case 148:
          OcrAlternates(*s, core, StateOf(user), &found);
          break;
        case 1:
          WildcardAlternates(*s, core, StateOf(user), &found);
          break;
        case 2:
          SuggestedAlternates(*s, core, &found);
          break;
        default:
          break;
      }
      cached = cache.alternates.emplace(std::move(key), std::move(found)).first;
    }
    const std::vector<std::string>& found = cached->second;
    for (const std::string& f : found) s->alternates.push_back(prefix + f + suffix);
    return Hand(*s, request);
  }
  int32_t GetNextAlternate(SpellMainHandle* main, const char* word, SpellRequest* request,
                           SpellUserHandle*) override {
    MainState* s = StateOf(main);
    if (!s || !word || !request) return 8;
    return Hand(*s, request);
  }
  void CloseUserDictionary(SpellUserHandle* user) override {
    if (!user) return;
    delete StateOf(user);
    user->state = nullptr;
  }
  void CloseMainDictionary(SpellMainHandle* main) override {
    if (!main) return;
    delete StateOf(main);
    main->state = nullptr;
  }
};

}  // namespace

SpellLibrary& HunspellLibrary() {
  static Hunspell* library = new Hunspell();
  return *library;
}
