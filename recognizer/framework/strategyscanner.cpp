/*
 * Splits strategy text, in its worded or its numbered form, into tokens for a caller that calls
 * Next repeatedly. Next takes characters from Get, which serves pushed-back ones first, gathers
 * the token's text in buffer_ and leaves most words to Identifier. The id, colour, scope or number
 * that goes with a token comes back through value. Once failure_ is set, Next keeps returning
 * kTokEnd, so the token alone does not tell a failure from the end of the input. Diagnostics go to
 * a shared sink, or to stderr when none is set.
 */
#include "recognizer/framework/strategyscanner.h"

#include <cstring>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategy.h"

namespace {

StrategyDiagnosticSink diagnosticSink = nullptr;

// Plain range tests do not depend on the locale and accept EOF, which is simply not a letter.
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsIdentChar(int c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
// Gives -1 for anything else, EOF included, so the hex loop can use it as its end test.
int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Keyword {
  const char* text;
  int32_t token;
  int32_t value;
};
// Compared with exact case, hence the two rows each for generic and global. The scope values are
// those RunStrategyNode switches on; 4 and 5 come from level-2 and level-3 in Next. The word
// global is delivered as knowledge source 0.
const Keyword kKeywords[] = {
    {"parent", kTokScope, 1},      {"this", kTokScope, 2},        {"component", kTokScope, 3},
    {"run", kTokAction, 1},        {"do", kTokAction, 2},         {"mark", kTokAction, 3},
    {"paint", kTokAction, 3},      {"red", kTokColour, 0},        {"blue", kTokColour, 1},
    {"green", kTokColour, 2},      {"purple", kTokColour, 3},     {"yellow", kTokColour, 4},
    {"aqua", kTokColour, 5},       {"ltgrey", kTokColour, 6},     {"ltgray", kTokColour, 7},
    {"dkgrey", kTokColour, 8},     {"dkgray", kTokColour, 9},     {"procedure", kTokProcedure, 0},
    {"parameters", kTokParameters, 0}, {"generic", kTokGeneric, 0}, {"GENERIC", kTokGeneric, 0},
    {"unsolved", kTokUnsolved, 0}, {"global", kTokKSName, 0},     {"GLOBAL", kTokKSName, 0},
};

}  // namespace

void SetStrategyDiagnosticSink(StrategyDiagnosticSink sink) { diagnosticSink = sink; }

void WriteStrategyDiagnostic(const char* text) {
  if (diagnosticSink)
    diagnosticSink(text);
  else
    std::fputs(text, stderr);
}

kwStrategyScanner::kwStrategyScanner(FILE* file)
    : file_(file), buffer_(static_cast<char*>(PoolAlloc(kStrategyTokenBuffer, 0, PoolGlobals().bbPool))) {
  // If the allocation failed, buffer_ stays null and Next returns kTokEnd at once.
  if (buffer_) buffer_[0] = '\0';
}

kwStrategyScanner::~kwStrategyScanner() { PoolFree(buffer_); }

int kwStrategyScanner::ReadChar() { return file_ ? std::getc(file_) : EOF; }

void kwStrategyScanner::ReportError(const char* message) {
  char text[160];
  std::snprintf(text, sizeof text, "Strategy %s in line %d \n", message, static_cast<int>(line_));
  WriteStrategyDiagnostic(text);
}

// Never ends the process: the load fails and the caller reports it.
void kwStrategyScanner::Fatal(const char* message) {
  Write(message);
  Write("\n");
}

void kwStrategyScanner::Write(const char* text) { WriteStrategyDiagnostic(text); }

int kwStrategyScanner::Get() {
  int c;
  if (pushedCount_ > 0) {
    // The last character pushed back is the first one read again.
    c = pushed_[--pushedCount_];
  } else {
    if (ended_) return EOF;
    do {
      c = ReadChar();
    } while (c == '\r');  // line ends of either form
    // EOF is returned in either case; a WrapUp result of 1 also keeps later calls from reading the
    // file again.
    if (c == EOF && WrapUp() == 1) ended_ = true;
  }
  // Pushed-back line ends are counted again here, because Unget took them off the count.
  if (c == '\n') ++line_;
  return c;
}

void kwStrategyScanner::Unget(int c) {
  // Callers can hand back whatever Get gave them without testing for the end first.
  if (c == EOF) return;
  if (c == '\n') --line_;
  if (pushedCount_ < kStrategyTokenBuffer) pushed_[pushedCount_++] = c;
}

// Terminates the text after each character, so buffer_ is a valid string at any moment. The
// overflow is reported once, as a later call finds failure_ already set.
bool kwStrategyScanner::Put(int32_t* length, int c) {
  // The token and the character after it share the buffer.
  if (*length + 1 >= kStrategyTokenBuffer) {
    if (failure_ == kStatusOk) {
      Fatal("Token buffer overflow");
      failure_ = kStatusBadFormat;
    }
    return false;
  }
  buffer_[(*length)++] = static_cast<char>(c);
  buffer_[*length] = '\0';
  return true;
}

// Reads rest when the input holds exactly it; otherwise reads nothing.
bool kwStrategyScanner::MatchWords(const char* rest) {
  int32_t n = static_cast<int32_t>(std::strlen(rest));
  // Limits rest to 32 characters; the longest ones passed in this code have 11.
  int got[32];
  int32_t k = 0;
  for (; k < n; ++k) {
    got[k] = Get();
    if (got[k] != rest[k]) {
      // Handed back last first, so they are read again in their old order. Trying " solved" on "
      // not solved" fails at the n, which goes back before the space.
      for (int32_t j = k; j >= 0; --j) Unget(got[j]);
      return false;
    }
  }
  return true;
}

// The first match wins, in the order keyword, object type, knowledge source, parameter, generic
// name. What is left is taken as a procedure name, so a procedure may be used before it is
// defined.
int32_t kwStrategyScanner::Identifier(int32_t* value) {
  int32_t length = static_cast<int32_t>(std::strlen(buffer_));
  for (const Keyword& k : kKeywords)
    if (std::strcmp(buffer_, k.text) == 0) {
      *value = k.value;
      return k.token;
    }
  const char* name = buffer_;
  if (std::strncmp(name, "KW_", 3) == 0) name += 3, length -= 3;
  char lookup[kStrategyTokenBuffer];
  std::memcpy(lookup, name, static_cast<size_t>(length) + 1);
  // A small s after a capital is dropped as a plural: KW_TEXT_LINEs is looked up as TEXT_LINE,
  // while a name ending in a capital S is kept whole. buffer_ still holds the word as written.
  if (length >= 2 && lookup[length - 1] == 's' && lookup[length - 2] >= 'A' && lookup[length - 2] <= 'Z')
    lookup[length - 1] = '\0';
  int32_t id;
  if ((id = FindIdByName(kBBOTypeNames, lookup)) >= 0) {
    *value = id;
    return kTokBBOType;
  }
  if ((id = FindIdByName(kKSNames, lookup)) >= 0) {
    *value = id;
    return kTokKSName;
  }
  if ((id = FindIdByName(kParamNames, lookup)) >= 0) {
    *value = id;
    return kTokParamName;
  }
  if ((id = FindIdByName(kGenericNames, lookup)) >= 0) {
    *value = id;
    return kTokGenericName;
  }
  if (!StrategyProcedureNumber(lookup, value)) {
    failure_ = kStatusNoMemory;
    return kTokEnd;
  }
  return kTokIdent;
}

int32_t kwStrategyScanner::Next(int32_t* value) {
  *value = 0;
  if (!buffer_) return kTokEnd;
  for (;;) {
    if (failure_ != kStatusOk) return kTokEnd;
    buffer_[0] = '\0';
    int32_t length = 0;
    int c = Get();
    if (c == EOF) return kTokEnd;
    if (c == ' ' || c == '\t' || c == '\n' || c == ';') continue;
    if (c == '{' || c == '}' || c == '=' || c == '[' || c == ']') {
      Put(&length, c);
      return c;
    }
    if (c == '/') {
      int d = Get();
      if (d != '/') {
        Unget(d);
        Echo(c);
        continue;
      }
      // The comment is collected in the token buffer and then thrown away, so one that does not
      // fit is a failure too.
      Put(&length, '/');
      Put(&length, '/');
      int e;
      while ((e = Get()) != EOF && e != '\n')
        if (!Put(&length, e) || length > kStrategyTokenBuffer - 2) {
          if (failure_ == kStatusOk) {
            Fatal("Token buffer overflow");
            failure_ = kStatusBadFormat;
          }
          return kTokEnd;
        }
      // The next round skips the line end like other white space.
      Unget(e);
      continue;
    }
    if (c == '#') {
      int d = Get();
      if (d == '#') {
        int e = Get();
        if (e == '#') {
          std::strcpy(buffer_, "###");
          return kTokNumericForm;
        }
        // e goes back before d so that d is read first; the first # is echoed and scanning resumes
        // at the second.
        Unget(e);
        Unget(d);
        Echo(c);
        continue;
      }
      if (d == 'P' || d == 'K' || d == 'T') {
        Put(&length, c);
        Put(&length, d);
        return d == 'P' ? kTokNumProcedure : d == 'K' ? kTokNumParameter : kTokNumThreshold;
      }
      Unget(d);
      Echo(c);
      continue;
    }
    if (IsDigit(c) || c == '-') {
      bool negative = c == '-';
      if (negative) {
        int d = Get();
        // A minus starts a number just when a digit follows, so that character is looked at and
        // put back.
        Unget(d);
        if (!IsDigit(d)) {
          Echo(c);
          continue;
        }
        Put(&length, c);
        c = Get();
      }
      // Unsigned, so that too many digits wrap around without undefined overflow: 4294967296 gives
      // 0, and 0xFFFFFFFF is returned as -1.
      uint32_t v = 0;
      if (!negative && c == '0') {
        int x = Get();
        if (x == 'x') {
          int h = Get();
          if (HexValue(h) >= 0) {
            Put(&length, '0');
            Put(&length, 'x');
            while (HexValue(h) >= 0) {
              if (!Put(&length, h)) return kTokEnd;
              v = v * 16 + static_cast<uint32_t>(HexValue(h));
              h = Get();
            }
            Unget(h);
            *value = static_cast<int32_t>(v);
            return kTokNumber;
          }
          // Without a hex digit after it, 0x is no prefix: h and then x go back, the number is 0,
          // and the x is left for the next token.
          Unget(h);
        }
        Unget(x);
      }
      while (IsDigit(c)) {
        if (!Put(&length, c)) return kTokEnd;
        v = v * 10 + static_cast<uint32_t>(c - '0');
        c = Get();
      }
      Unget(c);
      *value = static_cast<int32_t>(negative ? 0u - v : v);
      return kTokNumber;
    }
    if (IsLetter(c)) {
      while (IsIdentChar(c)) {
        if (!Put(&length, c)) return kTokEnd;
        c = Get();
      }
      Unget(c);
      // The word is skipped as filler and yields no token.
      if (std::strcmp(buffer_, "on") == 0) continue;
      // A word cannot contain a minus, so these two scopes are joined here. The minus was pushed
      // back above, so MatchWords has to read it again. Any other ending leaves level as an
      // ordinary word.
      if (std::strcmp(buffer_, "level") == 0 && c == '-') {
        if (MatchWords("-2")) return *value = 4, std::strcpy(buffer_, "level-2"), kTokScope;
        if (MatchWords("-3")) return *value = 5, std::strcpy(buffer_, "level-3"), kTokScope;
      }
      if (std::strcmp(buffer_, "confidence") == 0 && MatchWords(" thresholds")) {
        std::strcpy(buffer_, "confidence thresholds");
        return kTokThresholds;
      }
      if (std::strcmp(buffer_, "if") == 0) {
        struct Multi {
          const char* rest;
          int32_t token;
        };
        static const Multi multi[] = {{" not solved", kTokIfNotSolved},
                                      {" solved", kTokIfSolved},
                                      {" no result", kTokIfNoResult},
                                      {" has result", kTokIfHasResult}};
        // A failed try puts back what it read, so each phrase starts from the same place. The
        // spacing must match exactly; otherwise if is treated as an ordinary word.
        for (const Multi& m : multi)
          if (MatchWords(m.rest)) {
            std::snprintf(buffer_, kStrategyTokenBuffer, "if%s", m.rest);
            return m.token;
          }
      }
      return Identifier(value);
    }
    // A character that starts no token is echoed, and scanning goes on after it.
    Echo(c);
  }
}
