// Option value text: parser, accessors, edits, key sort and writer over C-heap nodes.
#include "converter/optionvalue.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// Turns option text into a tree of C-heap nodes, looks up and edits that tree, and writes it back
// as text. ParseOptionValue chooses a parser by the first characters, and the array and dictionary
// parsers call it again for their members. Containers own their nodes, keys and values, so freeing
// a value frees everything below it. Getters hand out pointers into the tree, which last only
// until that part is deleted or replaced. Writing takes two passes over the same code: measure,
// then fill a buffer of that size.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// These characters end a token without a space, so "/A/B" reads as two names. Braces and "%" are
// not among them and become part of words.
bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '/' || c == '<' || c == '=' || c == '>' || c == '[' || c == ']';
}

void SkipSpace(const char** cursor) {
  while (**cursor && IsSpace(**cursor)) ++*cursor;
}

// A token: at least one character, up to white space or a delimiter.
const char* TokenEnd(const char* p) {
  // The first character is taken unseen, so the caller must not stand at the end of the text. This
  // lets the slash of "/A]" start a token instead of ending it, and guarantees progress on a lone
  // delimiter.
  const char* e = p + 1;
  while (*e && !IsSpace(*e) && !IsDelimiter(*e)) ++e;
  return e;
}

// The source need not end at n; the copy gets its own terminator. It comes from malloc and must be
// released with std::free.
char* CopyText(const char* from, size_t n) {
  char* t = static_cast<char*>(std::malloc(n + 1));
  if (!t) return nullptr;
  std::memcpy(t, from, n);
  t[n] = 0;
  return t;
}

OptionValue* NewValue(OptionKind kind) {
  // Zeroed memory leaves the payload pointer null until it is filled in, which the free functions
  // accept.
  auto* v = static_cast<OptionValue*>(std::calloc(1, sizeof(OptionValue)));
  if (v) v->kind = kind;
  return v;
}

// The text is copied first and released again if the node cannot be had, so the caller gets a
// complete value or nothing to clean up.
OptionValue* NewTextValue(OptionKind kind, const char* from, size_t n) {
  char* t = CopyText(from, n);
  if (!t) return nullptr;
  OptionValue* v = NewValue(kind);
  if (!v) {
    std::free(t);
    return nullptr;
  }
  v->text = t;
  return v;
}

void FreeArray(OptionArray* a) {
  if (!a) return;
  for (OptionArrayItem* i = a->first; i;) {
    // The link has to be read before the node is freed.
    OptionArrayItem* next = i->next;
    FreeOptionValue(i->value);
    std::free(i);
    i = next;
  }
  std::free(a);
}

// Does not touch the chain: the caller must already have saved the next link or joined the chain
// around this entry.
void FreeEntry(OptionDictEntry* e) {
  std::free(e->key);
  FreeOptionValue(e->value);
  std::free(e);
}

void FreeDict(OptionDict* d) {
  if (!d) return;
  for (OptionDictEntry* e = d->first; e;) {
    OptionDictEntry* next = e->next;
    FreeEntry(e);
    e = next;
  }
  std::free(d);
}

// A point anywhere makes the number a real; otherwise it is a 32-bit integer. Scanning stops at
// the first other character, so "12abc" gives 12 and leaves "abc" for the next call. The cursor
// moves only on success.
OptionValue* ParseNumber(const char** cursor) {
  const char* p = *cursor;
  const char* e = p + 1;
  bool point = *p == '.';
  while (*e && ((*e >= '0' && *e <= '9') || *e == '.')) {
    if (*e == '.') point = true;
    ++e;
  }
  OptionValue* v = nullptr;
  if (point) {
    float f = 0;
    auto r = std::from_chars(p, e, f, std::chars_format::fixed);
    // The conversion must use up the whole scanned run. That rejects a lone "-", "1.2.3", which
    // stops at the second point, and values out of range; 2147483648 fails the same check on the
    // integer side.
    if (r.ec != std::errc() || r.ptr != e) return nullptr;
    v = NewValue(kOptionReal);
    if (v) v->real = f;
  } else {
    int32_t i = 0;
    auto r = std::from_chars(p, e, i);
    if (r.ec != std::errc() || r.ptr != e) return nullptr;
    v = NewValue(kOptionInteger);
    if (v) v->integer = i;
  }
  if (v) *cursor = e;
  return v;
}

OptionValue* ParseArray(const char** cursor) {
  // Works on a copy of the position, so a failed array leaves the caller's cursor at the opening
  // bracket.
  const char* p = *cursor + 1;
  auto* a = static_cast<OptionArray*>(std::calloc(1, sizeof(OptionArray)));
  if (!a) return nullptr;
  // Points at the link to fill next, which appends in order without walking the chain for each
  // item.
  OptionArrayItem** tail = &a->first;
  for (;;) {
    SkipSpace(&p);
    // A text that ends before "]" is malformed. Like a bad item or lack of memory it leaves the
    // loop, and everything collected so far is freed below it.
    if (!*p) break;
    if (*p == ']') {
      OptionValue* v = NewValue(kOptionArray);
      if (!v) break;
      v->array = a;
      *cursor = p + 1;
      return v;
    }
    OptionValue* item = ParseOptionValue(&p);
    if (!item) break;
    auto* node = static_cast<OptionArrayItem*>(std::calloc(1, sizeof(OptionArrayItem)));
    if (!node) {
      FreeOptionValue(item);
      break;
    }
    node->value = item;
    *tail = node;
    tail = &node->next;
    ++a->count;
  }
  FreeArray(a);
  return nullptr;
}

OptionValue* ParseDict(const char** cursor) {
  const char* p = *cursor + 2;
  SkipSpace(&p);
  if (!*p) return nullptr;
  auto* d = static_cast<OptionDict*>(std::calloc(1, sizeof(OptionDict)));
  if (!d) return nullptr;
  OptionDictEntry** tail = &d->first;
  for (;;) {
    SkipSpace(&p);
    if (!*p) break;
    if (p[0] == '>' && p[1] == '>') {
      OptionValue* v = NewValue(kOptionDict);
      if (!v) break;
      v->dict = d;
      *cursor = p + 2;
      return v;
    }
    // A key is any token and keeps its slash, so "/CompressPages false" is stored under
    // "/CompressPages" and must be looked up that way. Repeated keys are all kept; lookups find
    // the first.
    const char* keyEnd = TokenEnd(p);
    // A key that runs to the end of the text can have neither a value nor the closing ">>".
    if (!*keyEnd) break;
    char* key = CopyText(p, static_cast<size_t>(keyEnd - p));
    if (!key) break;
    p = keyEnd;
    OptionValue* value = ParseOptionValue(&p);
    if (!value) {
      // The key is not yet attached to an entry, so FreeDict would not reach it.
      std::free(key);
      break;
    }
    auto* e = static_cast<OptionDictEntry*>(std::calloc(1, sizeof(OptionDictEntry)));
    if (!e) {
      std::free(key);
      FreeOptionValue(value);
      break;
    }
    e->key = key;
    e->value = value;
    *tail = e;
    tail = &e->next;
    ++d->count;
  }
  FreeDict(d);
  return nullptr;
}

OptionValue* ParseAtom(const char** cursor) {
  const char* p = *cursor;
  // A "<" seen here is a single one, since "<<" was handled before. Only the text between the
  // marks is stored; Emit puts the marks back.
  if (*p == '<' || *p == '(') {
    const char* close = std::strchr(p + 1, *p == '<' ? '>' : ')');
    if (close) {
      OptionValue* v = NewTextValue(*p == '<' ? kOptionHex : kOptionString, p + 1, static_cast<size_t>(close - p - 1));
      if (v) *cursor = close + 1;
      return v;
    }
  }
  // Also reached by "(" or "<" with no closing mark, which then becomes an ordinary word: "(ab" is
  // kept as the word "(ab".
  const char* e = TokenEnd(p);
  OptionValue* v;
  if (*p == '/') {
    // The slash is left out of a name's text and added again on writing, unlike dictionary keys,
    // which keep theirs.
    v = NewTextValue(kOptionName, p + 1, static_cast<size_t>(e - p - 1));
  } else {
    size_t n = static_cast<size_t>(e - p);
    // The length is compared first, so "trueish" stays a word and no character past the token is
    // read.
    if ((n == 4 && std::memcmp(p, "true", 4) == 0) || (n == 5 && std::memcmp(p, "false", 5) == 0)) {
      v = NewValue(kOptionBoolean);
      if (v) v->boolean = n == 4;
    } else {
      v = NewTextValue(kOptionWord, p, n);
    }
  }
  if (v) *cursor = e;
  return v;
}

// Arrays and dictionaries nest at most this deep; deeper text is malformed.
constexpr int32_t kMaxNesting = 100;
// One counter for all parsing, not one for each call, so parsing relies on a single thread at a
// time.
int32_t g_nesting = 0;

OptionValue* Nested(OptionValue* (*parse)(const char**), const char** cursor) {
  // The 101st level yields nothing, which in turn fails every container around it, so text nested
  // too deeply is refused as a whole. The count is lowered after a failed parse too, leaving later
  // parses the full depth.
  if (g_nesting >= kMaxNesting) return nullptr;
  ++g_nesting;
  OptionValue* v = parse(cursor);
  --g_nesting;
  return v;
}

// The item at a 1-based position (negative from the end), or none.
OptionArrayItem** ItemSlot(OptionArray* array, int32_t n) {
  if (!array) return nullptr;
  // With three items, -1 becomes 3 and -3 becomes 1; 0 stays 0 and is refused. The result is the
  // address of the link to the node, so a caller can unlink the item without knowing the one
  // before it.
  if (n < 0) n = array->count + 1 + n;
  if (n < 1 || n > array->count) return nullptr;
  OptionArrayItem** slot = &array->first;
  for (int32_t i = 1; i < n && *slot; ++i) slot = &(*slot)->next;
  return *slot ? slot : nullptr;
}

OptionDictEntry** EntrySlot(OptionDict* dict, const char* key, int32_t* result) {
  *result = kOptionNotFound;
  if (!dict || !key) return nullptr;
  for (OptionDictEntry** slot = &dict->first; *slot; slot = &(*slot)->next) {
    // An entry without a key stops the search and is reported as damage, but only if it comes
    // before the match.
    if (!(*slot)->key) {
      *result = kOptionDamaged;
      return nullptr;
    }
    if (std::strcmp((*slot)->key, key) == 0) {
      *result = kOptionOk;
      return slot;
    }
  }
  return nullptr;
}

// The output is written only on success, so a caller may preset it with a default. Reals are not
// converted.
int32_t IntOf(const OptionValue* v, int32_t* out) {
  if (!v) return kOptionNotFound;
  if (v->kind != kOptionInteger) return kOptionWrongKind;
  *out = v->integer;
  return kOptionOk;
}
int32_t BoolOf(const OptionValue* v, int32_t* out) {
  if (!v) return kOptionNotFound;
  if (v->kind != kOptionBoolean) return kOptionWrongKind;
  *out = v->boolean;
  return kOptionOk;
}
// Hands out the stored text itself, not a copy; it is valid only as long as the value.
int32_t NameOf(const OptionValue* v, const char** out) {
  if (!v) return kOptionNotFound;
  if (v->kind != kOptionName) return kOptionWrongKind;
  *out = v->text;
  return kOptionOk;
}
// Accepts integers as well, so "72" and "72.0" read alike. A float holds integers exactly only up
// to 16777216; larger ones may be rounded.
int32_t NumberOf(const OptionValue* v, float* out) {
  if (!v) return kOptionNotFound;
  if (v->kind == kOptionInteger) {
    *out = static_cast<float>(v->integer);
  } else if (v->kind == kOptionReal) {
    *out = v->real;
  } else {
    return kOptionWrongKind;
  }
  return kOptionOk;
}

// Text of an integer or a real ("%d", "%f") into out; its length.
int32_t NumberText(const OptionValue* v, char* out) {
  // Reals always get six decimals, so 1.1 becomes "1.100000". The longest float needs fewer than
  // 64 characters this way. No terminator is written, hence the returned length.
  std::to_chars_result r = v->kind == kOptionInteger
                               ? std::to_chars(out, out + 64, v->integer)
                               : std::to_chars(out, out + 64, static_cast<double>(v->real), std::chars_format::fixed, 6);
  return static_cast<int32_t>(r.ptr - out);
}

// Writes (out given) or counts (out null) the value's text.
int32_t Emit(const OptionValue* v, char* out, int32_t indent) {
  int32_t n = 0;
  // Counts whether or not it copies, so both passes go through the same steps and the measured
  // size cannot drift from the written one. A new piece of output must go through here.
  auto put = [&](const char* s, size_t len) {
    if (out) std::memcpy(out + n, s, len);
    n += static_cast<int32_t>(len);
  };
  auto puts = [&](const char* s) { put(s, std::strlen(s)); };
  auto spaces = [&](int32_t count) {
    for (int32_t i = 0; i < count; ++i) put(" ", 1);
  };
  switch (v->kind) {
    case kOptionInteger:
    case kOptionReal: {
      char b[64];
      put(b, static_cast<size_t>(NumberText(v, b)));
      break;
    }
    case kOptionBoolean: puts(v->boolean ? "true" : "false"); break;
    case kOptionName:
      puts("/");
      puts(v->text);
      break;
    case kOptionWord: puts(v->text); break;
    case kOptionString:
      puts("(");
      puts(v->text);
      puts(")");
      break;
    case kOptionHex:
      puts("<");
      puts(v->text);
      puts(">");
      break;
    case kOptionArray:
      puts("[");
      for (OptionArrayItem* i = v->array ? v->array->first : nullptr; i; i = i->next) {
        puts("\n");
        spaces(indent + 2);
        // The inner call counts from 0 again, so it is given the place where its text begins, and
        // its length is added afterwards.
        n += Emit(i->value, out ? out + n : nullptr, indent + 2);
      }
      // Only the outermost container closes on a line of its own; inner ones close after a space.
      // An array of 1 and an array of 2 gives "[", "  1", "  [", "    2 ]" and "]" on five lines.
      puts(indent ? " " : "\n");
      puts("]");
      break;
    case kOptionDict:
      puts("<<");
      for (OptionDictEntry* e = v->dict ? v->dict->first : nullptr; e; e = e->next) {
        puts("\n");
        spaces(indent + 2);
        puts(e->key ? e->key : "");
        puts(" ");
        n += Emit(e->value, out ? out + n : nullptr, indent + 2);
      }
      puts(indent ? " " : "\n");
      puts(">>");
      break;
  }
  return n;
}

}  // namespace

OptionValue* ParseOptionValue(const char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  // Leading white space is consumed even if the parse then fails. After a success the cursor
  // stands right behind the value, so repeated calls read a sequence.
  SkipSpace(cursor);
  const char* p = *cursor;
  if (!*p) return nullptr;
  // Has to come before ParseAtom, which would take the first "<" as the start of a hex string.
  if (p[0] == '<' && p[1] == '<') return Nested(ParseDict, cursor);
  // A leading minus commits to a number: "-abc" fails and does not become a word.
  if (*p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) return ParseNumber(cursor);
  if (*p == '[') return Nested(ParseArray, cursor);
  return ParseAtom(cursor);
}

// The kind decides which payload is released; numbers and booleans have none. Whatever container
// held the value must already have dropped it, or it would be freed twice.
void FreeOptionValue(OptionValue* value) {
  if (!value) return;
  switch (value->kind) {
    case kOptionName:
    case kOptionWord:
    case kOptionString:
    case kOptionHex: std::free(value->text); break;
    case kOptionArray: FreeArray(value->array); break;
    case kOptionDict: FreeDict(value->dict); break;
    default: break;
  }
  std::free(value);
}

void FreeOptionValues(OptionValue** stack, int32_t n) {
  // Stops at the first null, so the stack must be filled from the bottom without gaps. Freed
  // places are set to null, which makes a second call do nothing.
  for (int32_t i = 0; i < n && stack[i]; ++i) {
    FreeOptionValue(stack[i]);
    stack[i] = nullptr;
  }
}

int32_t GetArrayItem(const OptionArray* array, int32_t n, OptionValue** value) {
  // The cast only lets reading share ItemSlot with deletion; nothing is changed through it.
  OptionArrayItem** slot = ItemSlot(const_cast<OptionArray*>(array), n);
  if (!slot || !(*slot)->value) return kOptionNotFound;
  *value = (*slot)->value;
  return kOptionOk;
}

int32_t GetArrayInt(const OptionArray* array, int32_t n, int32_t* value) {
  OptionValue* v = nullptr;
  // The result can be ignored: if there is no item, v stays null and IntOf reports it as not
  // found.
  GetArrayItem(array, n, &v);
  return IntOf(v, value);
}
int32_t GetArrayBool(const OptionArray* array, int32_t n, int32_t* value) {
  OptionValue* v = nullptr;
  GetArrayItem(array, n, &v);
  return BoolOf(v, value);
}
int32_t GetArrayName(const OptionArray* array, int32_t n, const char** value) {
  OptionValue* v = nullptr;
  GetArrayItem(array, n, &v);
  return NameOf(v, value);
}
int32_t GetArrayNumber(const OptionArray* array, int32_t n, float* value) {
  OptionValue* v = nullptr;
  GetArrayItem(array, n, &v);
  return NumberOf(v, value);
}

int32_t GetDictValue(const OptionDict* dict, const char* key, OptionValue** value) {
  int32_t r;
  OptionDictEntry** slot = EntrySlot(const_cast<OptionDict*>(dict), key, &r);
  if (!slot) return r;
  if (!(*slot)->value) return kOptionNotFound;
  *value = (*slot)->value;
  return kOptionOk;
}

int32_t GetDictInt(const OptionDict* dict, const char* key, int32_t* value) {
  OptionValue* v = nullptr;
  int32_t r = GetDictValue(dict, key, &v);
  // A nonzero code is an error and passes through unchanged, so damage stays distinct from a
  // missing key or a wrong kind.
  return r ? r : IntOf(v, value);
}
int32_t GetDictBool(const OptionDict* dict, const char* key, int32_t* value) {
  OptionValue* v = nullptr;
  int32_t r = GetDictValue(dict, key, &v);
  return r ? r : BoolOf(v, value);
}
int32_t GetDictName(const OptionDict* dict, const char* key, const char** value) {
  OptionValue* v = nullptr;
  int32_t r = GetDictValue(dict, key, &v);
  return r ? r : NameOf(v, value);
}
int32_t GetDictArray(const OptionDict* dict, const char* key, OptionArray** value) {
  OptionValue* v = nullptr;
  int32_t r = GetDictValue(dict, key, &v);
  return r ? r : GetArray(v, value);
}
int32_t GetDictDict(const OptionDict* dict, const char* key, OptionDict** value) {
  OptionValue* v = nullptr;
  int32_t r = GetDictValue(dict, key, &v);
  return r ? r : GetDict(v, value);
}
int32_t GetDictNumber(const OptionDict* dict, const char* key, float* value) {
  OptionValue* v = nullptr;
  int32_t r = GetDictValue(dict, key, &v);
  return r ? r : NumberOf(v, value);
}

int32_t GetWord(const OptionValue* value, const char** word) {
  if (!value) return kOptionNotFound;
  if (value->kind != kOptionWord) return kOptionWrongKind;
  *word = value->text;
  return kOptionOk;
}
int32_t GetArray(const OptionValue* value, OptionArray** array) {
  if (!value) return kOptionNotFound;
  if (value->kind != kOptionArray) return kOptionWrongKind;
  *array = value->array;
  return kOptionOk;
}
int32_t GetDict(const OptionValue* value, OptionDict** dict) {
  if (!value) return kOptionNotFound;
  if (value->kind != kOptionDict) return kOptionWrongKind;
  *dict = value->dict;
  return kOptionOk;
}

int32_t InsertArrayItemFromText(OptionArray* array, int32_t n, const char* text) {
  if (!array) return kOptionNotFound;
  // Zero and negative positions count from the end, with 0 meaning append: for three items 0
  // becomes 4 and -1 becomes 3, which inserts before the last item.
  if (n <= 0) n = array->count + 1 + n;
  if (n < 1 || n > array->count + 1) return kOptionNotFound;
  const char* p = text;
  // Only the first value in the text is used; anything after it is ignored. Text that does not
  // parse is reported as not found.
  OptionValue* v = ParseOptionValue(&p);
  if (!v) return kOptionNotFound;
  auto* node = static_cast<OptionArrayItem*>(std::calloc(1, sizeof(OptionArrayItem)));
  if (!node) {
    FreeOptionValue(v);
    return kOptionNoMemory;
  }
  node->value = v;
  OptionArrayItem** slot = &array->first;
  for (int32_t i = 1; i < n && *slot; ++i) slot = &(*slot)->next;
  node->next = *slot;
  *slot = node;
  ++array->count;
  return kOptionOk;
}

int32_t DeleteArrayItem(OptionArray* array, int32_t n) {
  OptionArrayItem** slot = ItemSlot(array, n);
  if (!slot) return kOptionNotFound;
  OptionArrayItem* gone = *slot;
  *slot = gone->next;
  FreeOptionValue(gone->value);
  std::free(gone);
  --array->count;
  return kOptionOk;
}

namespace {

// Appends key and value (which it owns from here on) at the end of the chain.
int32_t AppendDictEntry(OptionDict* dict, const char* key, OptionValue* v) {
  // Both allocations are tried before either is checked, and freeing a null is harmless, so one
  // branch covers every failure. The value is released there too, since the caller has given it
  // up.
  char* k = CopyText(key, std::strlen(key));
  auto* e = static_cast<OptionDictEntry*>(std::calloc(1, sizeof(OptionDictEntry)));
  if (!k || !e) {
    std::free(k);
    std::free(e);
    FreeOptionValue(v);
    return kOptionNoMemory;
  }
  e->key = k;
  e->value = v;
  OptionDictEntry** tail = &dict->first;
  while (*tail) tail = &(*tail)->next;
  *tail = e;
  ++dict->count;
  return kOptionOk;
}

}  // namespace

OptionValue* NewOptionReal(float value) {
  OptionValue* v = NewValue(kOptionReal);
  if (v) v->real = value;
  return v;
}

// Does not look for an existing entry: a second one with the same key goes behind the first and
// lookups do not reach it. ReplaceDictEntryFromText avoids that.
int32_t AppendDictEntryFromText(OptionDict* dict, const char* key, const char* text) {
  if (!dict || !key) return kOptionNotFound;
  const char* p = text;
  OptionValue* v = ParseOptionValue(&p);
  if (!v) return kOptionNotFound;
  return AppendDictEntry(dict, key, v);
}

// Removes the first entry with this key; if there was a duplicate, lookups find that one from now
// on.
int32_t DeleteDictEntry(OptionDict* dict, const char* key) {
  int32_t r;
  OptionDictEntry** slot = EntrySlot(dict, key, &r);
  if (!slot) return r;
  OptionDictEntry* gone = *slot;
  *slot = gone->next;
  FreeEntry(gone);
  --dict->count;
  return kOptionOk;
}

int32_t ReplaceDictEntryFromText(OptionDict* dict, const char* key, const char* text) {
  // The old entry goes before the new text is parsed, so text that does not parse leaves the key
  // absent. A replaced entry moves to the end. Null text just deletes, and succeeds even if the
  // key was not there.
  int32_t r = DeleteDictEntry(dict, key);
  if (r != kOptionOk && r != kOptionNotFound) return r;
  if (!text) return kOptionOk;
  return AppendDictEntryFromText(dict, key, text);
}

int32_t ReplaceDictEntry(OptionDict* dict, const char* key, OptionValue* value) {
  // A null value is taken as a failed allocation, so the result of NewOptionReal can be passed
  // straight in. The value is owned from here on whatever the outcome, and the caller must not
  // free it.
  if (!value) return kOptionNoMemory;
  if (!dict || !key) {
    FreeOptionValue(value);
    return kOptionNotFound;
  }
  int32_t r = DeleteDictEntry(dict, key);
  if (r != kOptionOk && r != kOptionNotFound) {
    FreeOptionValue(value);
    return r;
  }
  return AppendDictEntry(dict, key, value);
}

int32_t DeleteDictEntryIfEmpty(OptionDict* dict, const char* key) {
  OptionDict* inner = nullptr;
  int32_t r = GetDictDict(dict, key, &inner);
  if (r) return r;
  // A dictionary that still has entries is left alone and counts as success; a missing key or
  // another kind of value was already reported above.
  if (inner->count == 0) return DeleteDictEntry(dict, key);
  return kOptionOk;
}

// A selection sort in byte order, in which capitals come before small letters. Keys and values are
// swapped while the nodes stay linked as they are, so pointers to values remain valid.
void SortOptionDict(OptionDict* dict) {
  if (!dict) return;
  for (OptionDictEntry* e = dict->first; e; e = e->next) {
    OptionDictEntry* least = e;
    for (OptionDictEntry* f = e->next; f; f = f->next) {
      if (f->key && least->key && std::strcmp(f->key, least->key) < 0) least = f;
    }
    if (least != e) {
      std::swap(e->key, least->key);
      std::swap(e->value, least->value);
    }
    // The entry at this place is final after the swap, so its dictionary is sorted exactly once.
    // Dictionaries inside arrays are not visited.
    if (e->value && e->value->kind == kOptionDict) SortOptionDict(e->value->dict);
  }
}

// The length excludes a terminator, and it holds only for a write with the same indent.
int32_t MeasureOptionValue(const OptionValue* value, int32_t indent) {
  return value ? Emit(value, nullptr, indent) : 0;
}

// The buffer must have at least the measured size; nothing is checked against it here and no
// terminator is added.
int32_t WriteOptionValue(const OptionValue* value, char* out, int32_t indent) {
  return value && out ? Emit(value, out, indent) : 0;
}

std::string OptionValueText(const OptionValue* value) {
  // A null value measures 0 and gives an empty string.
  std::string s(static_cast<size_t>(MeasureOptionValue(value, 0)), '\0');
  WriteOptionValue(value, s.data(), 0);
  return s;
}
