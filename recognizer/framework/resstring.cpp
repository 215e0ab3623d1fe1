// The language library and the program's own texts.
#include "recognizer/framework/resstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/hostservices/hostservices.h"

// The text is a pool block owned by the record and is freed when a later load replaces the list.
struct LanguageText {
  int32_t id;
  char* text;
};

// All three strings are pool blocks, freed together by FreeResources.
struct LanguageResource {
  char* kind;
  char* name;
  char* body;
};

namespace {

struct BuiltinText {
  int32_t id;
  const char* text;
};
// Made by the build from recognizer/data/texts.txt.
const BuiltinText kBuiltinTexts[] = {
#include "recognizer/texts.inc"
};

// cp1252 bytes 0x80 to 0x9f and their code points.
const uint16_t kCp1252High[32] = {0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
                                  0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,
                                  0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
                                  0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178};

char ToCp1252(uint32_t cp) {
  // Code points 0x80 to 0x9f are left out on purpose: in cp1252 those bytes mean other characters,
  // so they go through the table and end as '?'.
  if (cp < 0x80 || (cp >= 0xa0 && cp <= 0xff)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] && kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

// UTF-8 with the escapes to cp1252, in place; false for bad UTF-8.
bool DecodeText(char* text) {
  // Writing in place works because every escape or sequence gives one byte, so out never passes
  // in. After a false return the text may be partly rewritten and has to be dropped.
  const unsigned char* in = reinterpret_cast<unsigned char*>(text);
  char* out = text;
  while (*in) {
    uint32_t c = *in++;
    if (c == '\\' && (*in == 'n' || *in == 't' || *in == '\\')) {
      *out++ = *in == 'n' ? '\n' : *in == 't' ? '\t' : '\\';
      ++in;
      continue;
    }
    if (c >= 0x80) {
      int more = c >= 0xf0 && c < 0xf8 ? 3 : c >= 0xe0 ? 2 : c >= 0xc2 && c < 0xe0 ? 1 : -1;
      if (more < 0) return false;
      // Keeps the payload bits of the lead byte. For e2 82 ac that is 2, then 0x82, then 0x20ac,
      // which becomes byte 0x80.
      c &= 0x3f >> more;
      for (int i = 0; i < more; ++i) {
        // The closing zero fails this test too, so a sequence cut off at the end is not read past.
        if ((*in & 0xc0) != 0x80) return false;
        c = c << 6 | (*in++ & 0x3f);
      }
      *out++ = ToCp1252(c);
      continue;
    }
    *out++ = static_cast<char>(c);
  }
  *out = 0;
  return true;
}

// Returns null when the pool is out of memory; otherwise the caller owns the block.
char* CopyText(const char* text, size_t len) {
  char* copy = static_cast<char*>(PoolAlloc(len + 1, 0, GetDefaultPool()));
  if (!copy) return nullptr;
  std::memcpy(copy, text, len);
  copy[len] = 0;
  return copy;
}

void FreeResources(LanguageResource* resources, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    PoolFree(resources[i].kind);
    PoolFree(resources[i].name);
    PoolFree(resources[i].body);
  }
  PoolFree(resources);
}

// A resource's header "KIND<TAB>NAME": capitals, a tab, a name without blanks.
bool IsResourceHeader(const char* line) {
  const char* p = line;
  while (*p >= 'A' && *p <= 'Z') ++p;
  // At least one capital, then the tab, then at least one character of name.
  if (p == line || *p != '\t' || !p[1]) return false;
  for (++p; *p; ++p)
    if (*p == ' ' || *p == '\t') return false;
  return true;
}

// The resource being read: its body grows line by line.
struct OpenResource {
  // A kind that is set means that a resource is open; the loader tests this for each line.
  char* kind = nullptr;
  char* name = nullptr;
  char* body = nullptr;
  size_t length = 0, capacity = 0;
  int32_t line = 0;
  // Also called when nothing is open, or when only one of the strings could be allocated.
  void Drop() {
    PoolFree(kind);
    PoolFree(name);
    PoolFree(body);
    *this = OpenResource();
  }
  // Counted apart from length, so that an empty first line still gets its newline: "" and "a" give
  // "\na".
  int32_t lines = 0;
  bool Append(const char* text) {
    const size_t add = std::strlen(text);
    // Room for the joining newline, if there is one, the text and the closing zero.
    const size_t need = length + (lines ? 1 : 0) + add + 1;
    if (need > capacity) {
      size_t grown = capacity ? capacity * 2 : 256;
      while (grown < need) grown *= 2;
      char* bigger = static_cast<char*>(PoolAlloc(grown, 0, GetDefaultPool()));
      if (!bigger) return false;
      if (body) std::memcpy(bigger, body, length + 1);
      PoolFree(body);
      body = bigger;
      capacity = grown;
    }
    if (lines++) body[length++] = '\n';
    std::memcpy(body + length, text, add + 1);
    length += add;
    return true;
  }
};

// Kept outside LanguageState, so that a reset does not make later loads reuse old generation
// numbers.
uint32_t& LoadsCounted() {
  static uint32_t loads = 0;
  return loads;
}

}  // namespace

LanguageState& LanguageGlobals() {
  static LanguageState state;
  return state;
}

void ResetLanguageState() { LanguageGlobals() = LanguageState(); }

const char* FindBuiltinText(int32_t id) {
  for (const BuiltinText& t : kBuiltinTexts)
    if (t.id == id) return t.text;
  return nullptr;
}

namespace {

void LogSkipped(const char* why, int32_t number, const char* path) {
  char message[160];
  std::snprintf(message, sizeof message, "language library line %d skipped: %s", number, why);
  WriteErrorLogLine(message, number, path);
}

// Doubles a pool array of `count` records when it is full.
template <typename T>
bool GrowIfFull(T** items, int32_t count, int32_t* capacity) {
  // The capacity must start above zero, since doubling zero would never make room. On failure the
  // old array stays valid and with the caller.
  if (count < *capacity) return true;
  T* grown = static_cast<T*>(PoolAlloc(sizeof(T) * static_cast<size_t>(*capacity) * 2, 0, GetDefaultPool()));
  if (!grown) return false;
  std::memcpy(grown, *items, sizeof(T) * static_cast<size_t>(count));
  PoolFree(*items);
  *items = grown;
  *capacity *= 2;
  return true;
}

}  // namespace

// Builds new lists on the side and swaps them in only after the whole file was read, so a missing
// file or lack of memory keeps the current texts.
Status LoadLanguageLibrary(const char* path) {
  LanguageState& g = LanguageGlobals();
  // Set before the file is opened, so a missing library is not looked for again at each lookup.
  g.tried = true;
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return kStatusMissing;
  int32_t capacity = 64, count = 0;
  int32_t resourceCapacity = 8, resourceCount = 0;
  LanguageText* texts = static_cast<LanguageText*>(PoolAlloc(sizeof(LanguageText) * 64, 0, GetDefaultPool()));
  LanguageResource* resources =
      static_cast<LanguageResource*>(PoolAlloc(sizeof(LanguageResource) * 8, 0, GetDefaultPool()));
  Status status = texts && resources ? kStatusOk : kStatusNoMemory;
  OpenResource block;
  char line[2048];
  int32_t number = 0;
  while (status == kStatusOk && std::fgets(line, sizeof line, f)) {
    ++number;
    size_t n = std::strlen(line);
    bool whole = n > 0 && line[n - 1] == '\n';
    // No newline before the end of the file means the buffer was full. A last line without a
    // newline is complete and is accepted.
    if (!whole && !std::feof(f)) {
      // Too long: skip the rest of the line.
      int ch;
      while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
      }
      LogSkipped("too long", number, path);
      continue;
    }
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    // Comes before the tests for blank and '#' lines, which inside a resource are part of its
    // body.
    if (block.kind) {
      // Inside a resource every line belongs to it up to its END.
      if (std::strcmp(line, "END") == 0) {
        if (!GrowIfFull(&resources, resourceCount, &resourceCapacity)) {
          status = kStatusNoMemory;
          break;
        }
        // A resource without lines gets an empty body, so a stored body is never null.
        if (!block.body && !(block.body = CopyText("", 0))) {
          status = kStatusNoMemory;
          break;
        }
        resources[resourceCount++] = {block.kind, block.name, block.body};
        // The strings now belong to the array, so the block is reset without freeing them.
        block = OpenResource();
        continue;
      }
      if (!DecodeText(line)) {
        LogSkipped("not UTF-8", number, path);
        continue;
      }
      if (!block.Append(line)) status = kStatusNoMemory;
      continue;
    }
    if (n == 0 || line[0] == '#') continue;
    if (IsResourceHeader(line)) {
      char* tab = std::strchr(line, '\t');
      block.kind = CopyText(line, static_cast<size_t>(tab - line));
      block.name = CopyText(tab + 1, std::strlen(tab + 1));
      block.line = number;
      if (!block.kind || !block.name) status = kStatusNoMemory;
      continue;
    }
    char* tab = std::strchr(line, '\t');
    char* end = nullptr;
    long id = tab ? std::strtol(line, &end, 10) : 0;
    // The number must run right up to the tab and start with a digit, which rules out signs and
    // leading blanks: "12", a tab and a text pass, "+12" does not.
    bool good = tab && end == tab && tab > line && line[0] >= '0' && line[0] <= '9' && id > 0 && id <= 65535;
    // The length is measured in UTF-8 bytes before decoding, which can only shorten the text.
    good = good && std::strlen(tab + 1) <= static_cast<size_t>(kResStringChars) && DecodeText(tab + 1);
    if (!good) {
      LogSkipped("not NUMBER<TAB>TEXT", number, path);
      continue;
    }
    if (!GrowIfFull(&texts, count, &capacity)) {
      status = kStatusNoMemory;
      break;
    }
    char* copy = CopyText(tab + 1, std::strlen(tab + 1));
    if (!copy) {
      status = kStatusNoMemory;
      break;
    }
    texts[count++] = {static_cast<int32_t>(id), copy};
  }
  std::fclose(f);
  if (block.kind && status == kStatusOk) LogSkipped("resource without END", block.line, path);
  // Frees a resource left open by the end of the file or by a failure above.
  block.Drop();
  if (status != kStatusOk) {
    for (int32_t i = 0; i < count; ++i) PoolFree(texts[i].text);
    PoolFree(texts);
    if (resources) FreeResources(resources, resourceCount);
    return status;
  }
  // From here on, pointers that earlier lookups returned from the library are no longer valid.
  if (g.texts) {
    for (int32_t i = 0; i < g.count; ++i) PoolFree(g.texts[i].text);
    PoolFree(g.texts);
  }
  if (g.resources) FreeResources(g.resources, g.resourceCount);
  g.texts = texts;
  g.count = count;
  g.resources = resources;
  g.resourceCount = resourceCount;
  g.generation = ++LoadsCounted();
  return kStatusOk;
}

bool NextResourceLine(const char** body, char* line, size_t size) {
  if (!*body || !**body) return false;
  const char* end = std::strchr(*body, '\n');
  const size_t n = end ? static_cast<size_t>(end - *body) : std::strlen(*body);
  // A line longer than the buffer is cut, but the position still moves past all of it, so the next
  // call starts on the next line.
  std::snprintf(line, size, "%.*s", static_cast<int>(n), *body);
  *body += end ? n + 1 : n;
  return true;
}

const char* FindLanguageResource(const char* kind, const char* name) {
  LanguageState& g = LanguageGlobals();
  if (!g.tried) LoadDefaultLanguageLibrary();
  if (!kind || !name) return nullptr;
  // Searched from the end, so a later entry wins over an earlier one. The kind must match exactly,
  // the name in any case.
  for (int32_t i = g.resourceCount - 1; i >= 0; --i)
    if (std::strcmp(g.resources[i].kind, kind) == 0 && strcasecmp(g.resources[i].name, name) == 0)
      return g.resources[i].body;
  return nullptr;
}

Status LoadDefaultLanguageLibrary() {
  char path[kHostPathChars + 32];
  std::snprintf(path, sizeof path, "%s/scrivserve.lng", GetModuleFolderText());
  return LoadLanguageLibrary(path);
}

const char* FindText(int32_t id) {
  LanguageState& g = LanguageGlobals();
  if (!g.tried) LoadDefaultLanguageLibrary();
  // The last entry with this number wins, and any entry in the library wins over the built-in
  // text.
  for (int32_t i = g.count - 1; i >= 0; --i)
    if (g.texts[i].id == id) return g.texts[i].text;
  return FindBuiltinText(id);
}

Status kwResString::Load(int32_t id) {
  const char* text = FindText(id);
  if (!text) return kStatusNoText;
  char buffer[kResStringChars + 1];
  // Cuts a text that is longer than kResStringChars; an unknown number has already returned above
  // and left the string as it was.
  std::snprintf(buffer, sizeof buffer, "%s", text);
  AssignText(buffer);
  return kStatusOk;
}
