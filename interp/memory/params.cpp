// Parameter sets, shadow values and SetParams with undo.
#include "interp/memory/params.h"

#include <cstring>

#include "interp/base/bytes.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/base/numconv.h"
#include "interp/memory/fatalids.h"
#include "interp/memory/heaps.h"

namespace {

// Shadow values are ordinary parameters of this set, each named by the set it covers, a dot and
// the parameter's own name.
constexpr const char* kShadowSetName = "shadow_params";
constexpr int32_t kShadowNameSize = 256;

// New sets go to the head. Each set keeps the name pointer it was registered with, so that text
// must outlive the set.
ParamSet* g_sets = nullptr;
// Request index, then pair index. The pair {-1, -1} means no single write is to blame.
ParamFailure g_lastFailure = {-1, -1};

ParamSet* FindSet(const char* name) {
  for (ParamSet* s = g_sets; s; s = s->next) {
    if (CompareStrings(s->name, name) == 0) return s;
  }
  return nullptr;
}

// A descriptor with a null name ends the table and is not counted.
int32_t TableLength(const ParamDescriptor* table) {
  int32_t n = 0;
  while (table[n].name) ++n;
  return n;
}

// The first descriptor of that name in the set, hidden or not.
struct Found {
  // Both methods below follow this pointer, so they may be called only after FindAny has returned
  // true.
  ParamTable* table = nullptr;
  int32_t index = 0;
  const ParamDescriptor* Descriptor() const { return &table->descriptors[index]; }
  bool Hidden() const { return (table->flags[index] & kParamHidden) != 0; }
};

// Tables are searched newest first, so a name present both in an old hidden table and a newer one
// resolves to the newer. On failure out is left untouched.
bool FindAny(ParamSet* set, const char* name, Found* out) {
  if (!set) return false;
  for (ParamTable* t = set->tables; t; t = t->next) {
    for (int32_t i = 0; t->descriptors[i].name; ++i) {
      if (CompareStrings(t->descriptors[i].name, name) == 0) {
        out->table = t;
        out->index = i;
        return true;
      }
    }
  }
  return false;
}

// A hidden first match ends the lookup; older tables are not tried.
const ParamDescriptor* FindVisible(ParamSet* set, const char* name) {
  Found f;
  if (!FindAny(set, name, &f) || f.Hidden()) return nullptr;
  return f.Descriptor();
}

const ParamDescriptor* FindShadow(const char* setName, const char* name) {
  ParamSet* shadows = FindSet(kShadowSetName);
  if (!shadows) return nullptr;
  int32_t a = StringLength(setName);
  int32_t b = StringLength(name);
  // The joined name and its terminator must fit the buffer: lengths 4 and 250 give 255 characters
  // and pass, 4 and 251 give 256 and count as having no shadow.
  if (a + 1 + b >= kShadowNameSize) return nullptr;
  char joined[kShadowNameSize];
  CopyString(joined, setName);
  joined[a] = '.';
  CopyString(joined + a + 1, name);
  return FindVisible(shadows, joined);
}

// Without a procedure this does nothing and leaves the value as it was, which is why callers clear
// v.text before a read.
void Call(const ParamDescriptor* d, const char* setName, int32_t op, ParamValue* v, intptr_t argument) {
  if (d->procedure) d->procedure(d, setName, op, v, argument);
}

bool IsTextType(int32_t type) { return type == kParamString || type == kParamName; }

// Text is compared by content, and null matches only null. Reals are compared by their bits, so
// 0.0 and -0.0 differ while a NaN equals an identical NaN.
bool SameValue(int32_t type, const ParamValue& a, const ParamValue& b) {
  if (IsTextType(type)) {
    if (!a.text || !b.text) return a.text == b.text;
    return CompareStrings(a.text, b.text) == 0;
  }
  if (type == kParamReal) return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
  return a.integer == b.integer;
}

ParamValue DefaultOf(const ParamDescriptor* d) {
  ParamValue v;
  v.text = nullptr;
  if (IsTextType(d->type)) {
    v.text = d->defaultText;
  } else if (d->type == kParamReal) {
    v.real = static_cast<float>(d->defaultText ? ParseReal(d->defaultText) : 0.0);
  } else {
    v.integer = d->defaultValue;
  }
  return v;
}

// Shadow values win over table defaults; the set's notify procedure follows.
void ApplyParamDefaults(const char* setName, const ParamDescriptor* table, const uint32_t* flags) {
  for (int32_t i = 0; table[i].name; ++i) {
    // Null flags mean that nothing is skipped, as when RegisterParams applies a table it has just
    // made visible.
    if (flags && (flags[i] & kParamHidden)) continue;
    const ParamDescriptor* d = &table[i];
    const ParamDescriptor* shadow = FindShadow(setName, d->name);
    bool applied = false;
    if (shadow) {
      HandlerFrame f;
      // An error while reading or applying the shadow value leaves applied false, so the table
      // default is tried next.
      applied = RunProtected(f, [&] {
        ParamValue v;
        v.text = nullptr;
        Call(shadow, kShadowSetName, kParamRead, &v, 0);
        if (IsTextType(d->type) && !v.text) FatalSystemError(kFatalParamNullShadow);
        // The write procedure may adjust its argument, so it gets a copy. If the shadow holds 500
        // and the procedure settles on 300, the two differ and 300 is written back to the shadow.
        ParamValue w = v;
        Call(d, setName, kParamWrite, &w, 0);
        if (!SameValue(d->type, v, w)) Call(shadow, kShadowSetName, kParamWrite, &w, 0);
      });
    }
    if (!applied) {
      HandlerFrame f;
      bool ok = RunProtected(f, [&] {
        ParamValue v = DefaultOf(d);
        Call(d, setName, kParamWrite, &v, 0);
        if (shadow) Call(shadow, kShadowSetName, kParamWrite, &v, 0);
      });
      // There is nothing left to fall back on once the default itself is refused.
      if (!ok) FatalSystemError(kFatalParamDefault);
    }
  }
  ParamSet* set = FindSet(setName);
  if (set && set->notify) set->notify(setName, set->userData, 0, 0);
}

void ApplyTablesOldestFirst(const char* setName, ParamTable* t) {
  if (!t) return;
  // New tables are linked at the head, so recursing before applying reaches the oldest one first.
  // The set's notify procedure runs once per table.
  ApplyTablesOldestFirst(setName, t->next);
  ApplyParamDefaults(setName, t->descriptors, t->flags);
}

// One value recorded before SetParams writes.
struct Snapshot {
  const char* setName;
  const ParamDescriptor* descriptor;
  // For text this is repointed at the copy, so the old value survives when the parameter's own
  // storage is overwritten.
  ParamValue value;
  char* copy;  // the copied text of a string or name value
};

void FreeSnapshot(Snapshot* snap, int32_t n) {
  if (!snap) return;
  for (int32_t i = 0; i < n; ++i) DefaultFree(snap[i].copy);
  DefaultFree(snap);
}

}  // namespace

// Links a table into its set, creating the set on first use. If every name is already there but
// hidden, the existing entries are shown again and no table is added; a name still visible is
// fatal. The table is kept by pointer and must outlive the set.
void RegisterParamTable(const char* setName, void* userData, const ParamDescriptor* table, ParamNotifyProc notify) {
  int32_t n = TableLength(table);
  if (n == 0) FatalSystemError(kFatalParamEmptyTable);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      if (CompareStrings(table[i].name, table[j].name) == 0) FatalSystemError(kFatalParamDuplicate);
    }
  }
  ParamSet* set = FindSet(setName);
  if (!set) {
    set = static_cast<ParamSet*>(DefaultAllocZeroed(sizeof(ParamSet)));
    if (!set) RaiseLimitCheck();
    set->name = setName;
    set->next = g_sets;
    g_sets = set;
  }
  // A null argument keeps what an earlier registration supplied.
  if (userData) set->userData = userData;
  if (notify) set->notify = notify;

  bool allHidden = true;
  for (int32_t i = 0; i < n; ++i) {
    Found f;
    if (!FindAny(set, table[i].name, &f)) {
      allHidden = false;
    } else if (!f.Hidden()) {
      FatalSystemError(kFatalParamVisibleTwice);
    }
  }
  if (allHidden) {
    for (int32_t i = 0; i < n; ++i) {
      Found f;
      FindAny(set, table[i].name, &f);
      f.table->flags[f.index] &= ~kParamHidden;
    }
    return;
  }
  ParamTable* t = static_cast<ParamTable*>(DefaultAllocZeroed(sizeof(ParamTable)));
  uint32_t* flags = static_cast<uint32_t*>(DefaultAllocZeroed(static_cast<uint32_t>(n) * sizeof(uint32_t)));
  // Both blocks are released together before raising, so a half-built table is never linked.
  if (!t || !flags) {
    DefaultFree(t);
    DefaultFree(flags);
    RaiseLimitCheck();
  }
  t->descriptors = table;
  t->flags = flags;
  t->next = set->tables;
  set->tables = t;
}

void RegisterParams(const char* setName, void* userData, const ParamDescriptor* table, ParamNotifyProc notify) {
  RegisterParamTable(setName, userData, table, notify);
  // Values of the "user" set are not applied here; ApplyUserParams does that for all its tables at
  // once.
  if (CompareStrings(setName, "user") != 0) ApplyParamDefaults(setName, table, nullptr);
}

// Hides the names but leaves the tables linked, so the descriptors must stay valid. The scan goes
// on after a match because an older table may hold the same name. The result is false if any name
// was missing.
bool UnregisterParams(const char* setName, const ParamDescriptor* table) {
  ParamSet* set = FindSet(setName);
  bool all = true;
  for (int32_t i = 0; table[i].name; ++i) {
    bool found = false;
    for (ParamTable* t = set ? set->tables : nullptr; t; t = t->next) {
      for (int32_t k = 0; t->descriptors[k].name; ++k) {
        if (CompareStrings(t->descriptors[k].name, table[i].name) == 0) {
          t->flags[k] |= kParamHidden;
          found = true;
        }
      }
    }
    if (!found) all = false;
  }
  return all;
}

// True means only that a visible parameter exists; if it has no procedure, value is unchanged.
bool GetParam(const char* setName, const char* name, ParamValue* value) {
  const ParamDescriptor* d = FindVisible(FindSet(setName), name);
  if (!d) return false;
  Call(d, setName, kParamRead, value, 0);
  return true;
}

int32_t ParamType(const char* setName, const char* name) {
  const ParamDescriptor* d = FindVisible(FindSet(setName), name);
  return d ? d->type : 0;
}

int32_t CountParams(const char* setName) {
  ParamSet* set = FindSet(setName);
  // An unknown set gives -1, while a set whose parameters are all hidden gives 0.
  if (!set) return -1;
  int32_t n = 0;
  for (ParamTable* t = set->tables; t; t = t->next) {
    for (int32_t i = 0; t->descriptors[i].name; ++i) {
      if (!(t->flags[i] & kParamHidden)) ++n;
    }
  }
  return n;
}

// Returns 1 after a full walk, and 0 both for an unknown set and when the visitor stops it by
// returning 1.
int32_t ForEachParam(const char* setName, ParamVisitProc procedure, void* data) {
  ParamSet* set = FindSet(setName);
  if (!set) return 0;
  for (ParamTable* t = set->tables; t; t = t->next) {
    for (int32_t i = 0; t->descriptors[i].name; ++i) {
      if (t->flags[i] & kParamHidden) continue;
      if (procedure(&t->descriptors[i], data) == 1) return 0;
    }
  }
  return 1;
}

int32_t ForEachParamSet(ParamSetVisitProc procedure, void* data) {
  for (ParamSet* s = g_sets; s; s = s->next) {
    if (procedure(s->name, s->userData, data) == 1) return 0;
  }
  return 1;
}

// Works in phases: count the known pairs, record their current values, write the new ones, then
// notify. If a write or notification raises, all recorded values are written back and the error is
// raised again. Unknown sets and names are skipped silently.
void SetParams(const ParamSetRequest* sets, int32_t setCount, intptr_t argument) {
  // The last set that will be notified.
  int32_t lastNotified = -1;
  int32_t known = 0;
  for (int32_t i = 0; i < setCount; ++i) {
    ParamSet* set = FindSet(sets[i].setName);
    if (!set) continue;
    if (set->notify && sets[i].count > 0) lastNotified = i;
    for (int32_t k = 0; k < sets[i].count; ++k) {
      // A name given twice counts twice, since the recording pass below takes one slot per pair.
      if (FindVisible(set, sets[i].pairs[k].name)) ++known;
    }
  }

  Snapshot* snap = nullptr;
  int32_t taken = 0;
  if (known > 0) {
    snap = static_cast<Snapshot*>(DefaultAllocZeroed(static_cast<uint32_t>(known) * sizeof(Snapshot)));
    if (!snap) RaiseLimitCheck();
  }
  RunGuarded(
      [&] {
        for (int32_t i = 0; i < setCount; ++i) {
          ParamSet* set = FindSet(sets[i].setName);
          for (int32_t k = 0; set && k < sets[i].count; ++k) {
            const ParamDescriptor* d = FindVisible(set, sets[i].pairs[k].name);
            if (!d) continue;
            Snapshot& s = snap[taken];
            s.setName = sets[i].setName;
            s.descriptor = d;
            s.value.text = nullptr;
            s.copy = nullptr;
            Call(d, s.setName, kParamRead, &s.value, 0);
            // Counted only after the read succeeds but before the text is copied, so the cleanup
            // covers exactly the slots that were filled in.
            ++taken;
            if (IsTextType(d->type) && s.value.text) {
              int32_t length = StringLength(s.value.text);
              s.copy = static_cast<char*>(DefaultAllocZeroed(static_cast<uint32_t>(length) + 1));
              if (!s.copy) RaiseLimitCheck();
              CopyString(s.copy, s.value.text);
              s.value.text = s.copy;
            }
          }
        }
      },
      [&] { FreeSnapshot(snap, taken); });

  g_lastFailure = {-1, -1};
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    for (int32_t i = 0; i < setCount; ++i) {
      ParamSet* set = FindSet(sets[i].setName);
      for (int32_t k = 0; set && k < sets[i].count; ++k) {
        const ParamDescriptor* d = FindVisible(set, sets[i].pairs[k].name);
        if (!d) continue;
        // Set before the write, so that it names the offending pair if the procedure raises.
        g_lastFailure = {i, k};
        // The procedure works on a copy, leaving the request intact, and the shadow receives the
        // value as the procedure left it.
        ParamValue v = sets[i].pairs[k].value;
        Call(d, sets[i].setName, kParamWrite, &v, argument);
        const ParamDescriptor* shadow = FindShadow(sets[i].setName, d->name);
        if (shadow) Call(shadow, kShadowSetName, kParamWrite, &v, 0);
      }
    }
    // Cleared before notifying, so an error from a notify procedure is not pinned on the last
    // pair.
    g_lastFailure = {-1, -1};
    for (int32_t i = 0; i < setCount; ++i) {
      ParamSet* set = FindSet(sets[i].setName);
      if (set && set->notify && sets[i].count > 0) {
        // The flag is 1 only for the final notification. With three requests whose third set has
        // no notify procedure, the second gets 1.
        set->notify(sets[i].setName, set->userData, i == lastNotified ? 1 : 0, argument);
      }
    }
  });
  if (!ok) {
    HandlerFrame r;
    bool restored = RunProtected(r, [&] {
      // This covers all recorded pairs, even those the failed pass never reached. Duplicates are
      // harmless, because every value was read before the first write. Notify procedures are not
      // called again.
      for (int32_t i = 0; i < taken; ++i) {
        ParamValue v = snap[i].value;
        Call(snap[i].descriptor, snap[i].setName, kParamWrite, &v, argument);
        const ParamDescriptor* shadow = FindShadow(snap[i].setName, snap[i].descriptor->name);
        if (shadow) Call(shadow, kShadowSetName, kParamWrite, &v, 0);
      }
    });
    if (!restored) FatalSystemError(kFatalParamRestore);
  }
  // Must come before Reraise, which leaves the function.
  FreeSnapshot(snap, taken);
  if (!ok) Reraise(f);
  g_lastFailure = {-1, -1};
}

ParamFailure LastSetParamsFailure() { return g_lastFailure; }

// With a single request, a failing pair is reported with request index 0, and the set's notify
// procedure gets the final flag.
void SetParam(const char* setName, const ParamPair* pairs, int32_t count, intptr_t argument) {
  ParamSetRequest one{setName, count, pairs};
  SetParams(&one, 1, argument);
}

void ApplyUserParams() {
  ParamSet* set = FindSet("user");
  if (set) ApplyTablesOldestFirst(set->name, set->tables);
}

// Defaults are written directly, without a shadow lookup or protection, so an error from a
// procedure reaches the caller. With apply zero the table is only registered.
void RegisterShadowParams(const ParamDescriptor* table, int32_t apply) {
  RegisterParamTable(kShadowSetName, nullptr, table, nullptr);
  if (!apply) return;
  for (int32_t i = 0; table[i].name; ++i) {
    ParamValue v = DefaultOf(&table[i]);
    Call(&table[i], kShadowSetName, kParamWrite, &v, 0);
  }
}

// Later lookups find no set until tables are registered again.
void ResetParamSets() { g_sets = nullptr; }
