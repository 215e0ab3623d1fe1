// The language library and the program's own texts.
#include "recognizer/framework/resstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/hostservices/hostservices.h"

struct LanguageText {
  int32_t id;
  char* text;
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
  if (cp < 0x80 || (cp >= 0xa0 && cp <= 0xff)) return static_cast<char>(cp);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] && kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

// UTF-8 with the escapes to cp1252, in place; false for bad UTF-8.
bool DecodeText(char* text) {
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
      c &= 0x3f >> more;
      for (int i = 0; i < more; ++i) {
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

Status LoadLanguageLibrary(const char* path) {
  LanguageState& g = LanguageGlobals();
  g.tried = true;
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return kStatusMissing;
  int32_t capacity = 64, count = 0;
  LanguageText* texts = static_cast<LanguageText*>(PoolAlloc(sizeof(LanguageText) * 64, 0, GetDefaultPool()));
  Status status = texts ? kStatusOk : kStatusNoMemory;
  char line[2048];
  int32_t number = 0;
  while (status == kStatusOk && std::fgets(line, sizeof line, f)) {
    ++number;
    size_t n = std::strlen(line);
    bool whole = n > 0 && line[n - 1] == '\n';
    if (!whole && !std::feof(f)) {
      // Too long: skip the rest of the line.
      int ch;
      while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
      }
      char message[128];
      std::snprintf(message, sizeof message, "language library line %d skipped: too long", number);
      WriteErrorLogLine(message, number, path);
      continue;
    }
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n == 0 || line[0] == '#') continue;
    char* tab = std::strchr(line, '\t');
    char* end = nullptr;
    long id = tab ? std::strtol(line, &end, 10) : 0;
    bool good = tab && end == tab && tab > line && line[0] >= '0' && line[0] <= '9' && id > 0 && id <= 65535;
    good = good && std::strlen(tab + 1) <= static_cast<size_t>(kResStringChars) && DecodeText(tab + 1);
    if (!good) {
      char message[128];
      std::snprintf(message, sizeof message, "language library line %d skipped: not NUMBER<TAB>TEXT", number);
      WriteErrorLogLine(message, number, path);
      continue;
    }
    if (count == capacity) {
      LanguageText* grown =
          static_cast<LanguageText*>(PoolAlloc(sizeof(LanguageText) * static_cast<size_t>(capacity) * 2, 0, GetDefaultPool()));
      if (!grown) {
        status = kStatusNoMemory;
        break;
      }
      std::memcpy(grown, texts, sizeof(LanguageText) * static_cast<size_t>(count));
      PoolFree(texts);
      texts = grown;
      capacity *= 2;
    }
    size_t len = std::strlen(tab + 1);
    char* copy = static_cast<char*>(PoolAlloc(len + 1, 0, GetDefaultPool()));
    if (!copy) {
      status = kStatusNoMemory;
      break;
    }
    std::memcpy(copy, tab + 1, len + 1);
    texts[count++] = {static_cast<int32_t>(id), copy};
  }
  std::fclose(f);
  if (status != kStatusOk) {
    for (int32_t i = 0; i < count; ++i) PoolFree(texts[i].text);
    PoolFree(texts);
    return status;
  }
  if (g.texts) {
    for (int32_t i = 0; i < g.count; ++i) PoolFree(g.texts[i].text);
    PoolFree(g.texts);
  }
  g.texts = texts;
  g.count = count;
  return kStatusOk;
}

Status LoadDefaultLanguageLibrary() {
  char path[kHostPathChars + 32];
  std::snprintf(path, sizeof path, "%s/scrivserve.lng", GetModuleFolderText());
  return LoadLanguageLibrary(path);
}

const char* FindText(int32_t id) {
  LanguageState& g = LanguageGlobals();
  if (!g.tried) LoadDefaultLanguageLibrary();
  for (int32_t i = g.count - 1; i >= 0; --i)
    if (g.texts[i].id == id) return g.texts[i].text;
  return FindBuiltinText(id);
}

Status kwResString::Load(int32_t id) {
  const char* text = FindText(id);
  if (!text) return kStatusNoText;
  char buffer[kResStringChars + 1];
  std::snprintf(buffer, sizeof buffer, "%s", text);
  AssignText(buffer);
  return kStatusOk;
}
