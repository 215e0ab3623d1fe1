// Function resources: PostScript procedures written as sampled PDF functions, or by the name PDF gives them.
#include "pdfout/resources/functions.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/dicts.h"
#include "interp/base/errors.h"
#include "interp/graphics/gstate.h"
#include "interp/names.h"
#include "interp/strings.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/resources/gsresources.h"

namespace {

// With 256 samples the step is 1/255, so both ends, 0 and 1, are sampled exactly.
constexpr int32_t kCurveSamples = 256;

// Identity of the object, not equality of contents; ObjectsStructurallyEqual does the deeper
// comparison.
bool SameObject(const PSObject& a, const PSObject& b) { return a.tag == b.tag && a.value == b.value; }

// An empty procedure leaves its operand on the stack, which makes it the identity function.
bool IsEmptyProcedure(const PSObject& o) { return IsArrayLike(o) && IsExecutable(o) && ObjLength(o) == 0; }

uint8_t ToByte(float v, float scale) {
  float b = v * scale + 0.5f;
  // Written as a negated comparison so that NaN also gives 0. Both limits are tested before the
  // cast, which is undefined for values a byte cannot hold. For example 0.5 with scale 255 becomes
  // 128.
  if (!(b >= 0.0f)) return 0;
  if (b >= 255.0f) return 255;
  return static_cast<uint8_t>(b);
}

// A cleared record with its owned arrays: one input, n outputs.
FunctionResource* NewFunction(int32_t inputs, int32_t outputs) {
  auto* f = reinterpret_cast<FunctionResource*>(AllocZeroedPDFResource(kFunctionKind));
  if (!f) PDFRaiseLimitCheck();
  // Name indexes in use are 0 or more, so -1 marks a function without a predefined name.
  f->predefinedName = -1;
  f->order = 1;
  f->bitsPerSample = 8;
  f->inputs = inputs;
  f->outputs = outputs;
  f->domain = static_cast<float*>(PDFAllocZeroed(static_cast<uint32_t>(2 * inputs), sizeof(float)));
  f->range = static_cast<float*>(PDFAllocZeroed(static_cast<uint32_t>(2 * outputs), sizeof(float)));
  f->size = static_cast<int32_t*>(PDFAllocZeroed(static_cast<uint32_t>(inputs), sizeof(int32_t)));
  if (!f->domain || !f->range || !f->size) {
    FreePDFResourceAndShrink(&f->head);
    PDFRaiseLimitCheck();
  }
  // Every input and output starts as 0 to 1. The UCR and spot functions overwrite the bounds that
  // differ.
  for (int32_t i = 0; i < inputs; ++i) {
    f->domain[2 * i] = 0.0f;
    f->domain[2 * i + 1] = 1.0f;
  }
  for (int32_t i = 0; i < outputs; ++i) {
    f->range[2 * i] = 0.0f;
    f->range[2 * i + 1] = 1.0f;
  }
  return f;
}

// The bytes become the function's closed sample stream.
void StoreSamples(FunctionResource* f, const uint8_t* bytes, int32_t length) {
  int32_t t = CreateTempStream('F');
  // The index is stored before the write, so if writing fails the stream already belongs to f and
  // goes when f is freed.
  f->head.tempStream = t;
  StreamRecord* s = TempStreamStream(t);
  if (StreamWriteBlock(bytes, 1, length, s) != length) PDFRaiseIOError();
  CloseTempStream(t);
}

// Runs the filling step on a new function and frees the function if that step fails, so a
// half-built one does not stay behind in the pool.
template <class Work>
FunctionResource* Building(FunctionResource* f, Work&& work) {
  RunGuarded([&] { work(f); }, [&] { FreePDFResourceAndShrink(&f->head); });
  return f;
}

// Finding by object: the function made from this procedure, or the identity
// for an empty procedure.
FunctionResource* FindByObject(const PSObject& procedure) {
  auto* f = reinterpret_cast<FunctionResource*>(FindPDFResource(
      kFunctionKind,
      [](const PDFResource* r, const void* p) {
        auto* f = reinterpret_cast<const FunctionResource*>(r);
        // The flag has to be tested first: RestoreFunctionResource clears it but leaves the old
        // object in place.
        return f->objectBound && SameObject(f->object, *static_cast<const PSObject*>(p));
      },
      &procedure));
  return f;
}

// nameIndex must be 0 or more. With -1 this would match any unnamed function.
FunctionResource* FindNamed(int32_t nameIndex) {
  return reinterpret_cast<FunctionResource*>(FindPDFResource(
      kFunctionKind,
      [](const PDFResource* r, const void* p) {
        return reinterpret_cast<const FunctionResource*>(r)->predefinedName == *static_cast<const int32_t*>(p);
      },
      &nameIndex));
}

// All identities share one resource. It has size 0 and no sample stream, because the name alone
// describes it.
FunctionResource* IdentityFunction() {
  if (FunctionResource* f = FindNamed(pdfname::Identity)) return f;
  FunctionResource* f = NewFunction(1, 1);
  f->predefinedName = pdfname::Identity;
  f->size[0] = 0;
  return f;
}

// An equal existing function answers (the new one freed; the procedure
// bound to it when it has no name and is not bound); otherwise the new one,
// with the procedure bound.
FunctionResource* MergeFunction(FunctionResource* made, const PSObject* procedure) {
  struct Find {
    const FunctionResource* made;
  } find{made};
  auto* equal = reinterpret_cast<FunctionResource*>(FindPDFResource(
      kFunctionKind,
      [](const PDFResource* r, const void* p) {
        auto* find = static_cast<const Find*>(p);
        auto* f = reinterpret_cast<const FunctionResource*>(r);
        // The new function is already in the pool being searched, so it must be skipped or it
        // would be found as its own equal.
        return f != find->made && FunctionsEqual(f, find->made);
      },
      &find));
  if (equal) {
    FreePDFResourceAndShrink(&made->head);
    // Binding lets the next request for this procedure end at FindByObject without sampling. A
    // function that already has a procedure keeps it.
    if (procedure && equal->predefinedName < 0 && !equal->objectBound) {
      equal->object = *procedure;
      equal->objectBound = 1;
    }
    return equal;
  }
  if (procedure) {
    made->object = *procedure;
    made->objectBound = 1;
  }
  return made;
}

// One input sampled at i / 255 for i = 0 ... 255; results in outputs x 256 floats.
void SampleCurve(const PSObject& procedure, int32_t outputs, float* out) {
  // The outputs of one sample lie together: with 3 outputs, sample 2 fills floats 6 to 8.
  for (int32_t i = 0; i < kCurveSamples; ++i)
    EvalProcOneToN(procedure, static_cast<float>(i) / 255.0f, outputs, out + i * outputs);
}

// Cheap answers come first: a function already bound to this procedure, then the identity for an
// empty one. Only then is the procedure run 256 times.
FunctionResource* MakeCurveFunction(const PSObject& procedure, int32_t outputs, bool transfer) {
  if (FunctionResource* f = FindByObject(procedure)) return f;
  if (IsEmptyProcedure(procedure)) return IdentityFunction();
  float* values = static_cast<float*>(PDFAllocZeroedOrLimit(static_cast<uint32_t>(outputs * kCurveSamples), sizeof(float)));
  FunctionResource* f = nullptr;
  RunGuarded(
      [&] {
        // The procedure is run before the function is allocated, so an error inside it leaves only
        // the values buffer to free.
        SampleCurve(procedure, outputs, values);
        f = NewFunction(1, outputs);
        // The guards are nested: the innermost frees bytes, Building frees f, and the outer one
        // frees values. Each buffer is also freed once on the normal path, since the cleanups run
        // only on failure.
        Building(f, [&](FunctionResource* f) {
          f->size[0] = kCurveSamples;
          int32_t count = outputs * kCurveSamples;
          auto* bytes = static_cast<uint8_t*>(PDFAllocOrLimit(static_cast<uint32_t>(count)));
          RunGuarded(
              [&] {
                bool identity = transfer;
                for (int32_t i = 0; i < count; ++i) {
                  bytes[i] = ToByte(values[i], 255.0f);
                  // Only transfer functions can end as the identity. They have one output, so i
                  // runs from 0 to 255 and sample i of an identity is byte i; sample 128 is
                  // 128/255, which scales back to 128. A curve that differs by less than the
                  // rounding also counts.
                  if (bytes[i] != i) identity = false;
                }
                if (identity) {
                  f->predefinedName = pdfname::Identity;
                  // Matches what IdentityFunction makes. MergeFunction then finds an existing
                  // identity by its name.
                  f->size[0] = 0;
                } else {
                  StoreSamples(f, bytes, count);
                }
              },
              [&] { PDFFree(bytes); });
          PDFFree(bytes);
        });
      },
      [&] { PDFFree(values); });
  PDFFree(values);
  return MergeFunction(f, &procedure);
}

// The writer dictionary's table under key; a null object when it is missing.
PSObject WriterTable(const char* key) {
  PSObject internal, writer, table = MakeNull();
  GetInternalDict(&internal);
  // A missing dictionary or table is no error: the callers get a null object and treat the
  // function as not predefined.
  if (!DictFind(internal, PDFName(pdfname::vaprillerdict), &writer) || !IsType(writer, PSObjectType::Dictionary))
    return MakeNull();
  if (!DictFind(writer, LiteralNameFromText(key), &table) || !IsType(table, PSObjectType::Dictionary))
    return MakeNull();
  return table;
}

struct DictCompare {
  const PSObject* other;
  bool equal;
};

int32_t ValueInOther(const PSObject& key, const PSObject& value, void* data) {
  auto* c = static_cast<DictCompare*>(data);
  PSObject v;
  if (!DictFind(*c->other, key, &v) || !ObjectsStructurallyEqual(value, v)) {
    c->equal = false;
    // One difference settles the answer, so the nonzero result ends the enumeration.
    return 1;
  }
  return 0;
}

// The name index of the predefined spot procedure equal to this one, or -1.
int32_t PredefinedSpotName(const PSObject& procedure) {
  PSObject table = WriterTable("PredefinedSpotProcs");
  if (IsType(table, PSObjectType::Null)) return -1;
  struct Match {
    const PSObject* procedure;
    int32_t name;
  } m{&procedure, -1};
  // The procedures are the keys of this table and the names its values. The match is structural,
  // so the table is walked entry by entry and not looked up.
  DictEnumerate(
      table,
      [](const PSObject& key, const PSObject& value, void* data) -> int32_t {
        auto* m = static_cast<Match*>(data);
        if (!ObjectsStructurallyEqual(key, *m->procedure)) return 0;
        m->name = PDFNameIndexOf(value);
        return 1;
      },
      &m);
  return m.name;
}

// The name index of the predefined sampled spot function with these samples, or -1.
int32_t PredefinedSpotSamplesName(const uint8_t* samples) {
  PSObject table = WriterTable("PredefinedSpotSamples");
  if (IsType(table, PSObjectType::Null)) return -1;
  struct Match {
    const uint8_t* samples;
    int32_t name;
  } m{samples, -1};
  DictEnumerate(
      table,
      [](const PSObject& key, const PSObject& value, void* data) -> int32_t {
        auto* m = static_cast<Match*>(data);
        // The length is tested before memcmp, so a shorter string is never read past its end. In
        // this table the name is the key and the samples are the value.
        if (!IsType(value, PSObjectType::String) || ObjLength(value) != kSpotSampleCount) return 0;
        if (std::memcmp(ObjectText(value), m->samples, kSpotSampleCount) != 0) return 0;
        m->name = PDFNameIndexOf(key);
        // An entry whose name has no index does not end the search; a later one with the same
        // samples may still answer.
        return m->name >= 0;
      },
      &m);
  return m.name;
}

bool TextsEqual(const PSObject& a, const PSObject& b) {
  uint32_t n = ObjectLength(a);
  return n == ObjectLength(b) && std::memcmp(ObjectText(a), ObjectText(b), n) == 0;
}

}  // namespace

void SampleSpotFunction(const PSObject& procedure, uint8_t* out) {
  for (int32_t j = 0; j < kSpotGridSize; ++j) {
    // Index 0 is -1, index 16 is 0, and each step is 1/16. The same rule gives x below.
    float y = static_cast<float>(j) / 16.0f - 1.0f;
    for (int32_t i = 0; i < kSpotGridSize; ++i) {
      float x = static_cast<float>(i) / 16.0f - 1.0f;
      float r;
      EvalProcTwoToOne(procedure, x, y, &r);
      // Maps -1 to 1 onto a byte: -1 gives 0, 0 gives 128 and 1 gives 255; results outside are
      // clamped. x varies fastest, the order PDF expects for the first input of a sampled
      // function.
      out[j * kSpotGridSize + i] = ToByte(r + 1.0f, 127.5f);
    }
  }
}

bool ObjectsStructurallyEqual(const PSObject& a, const PSObject& b) {
  if (SameObject(a, b)) return true;
  // Integers and reals compare by value with a small tolerance, so 0.5 and 0.505 count as equal.
  if (IsNumber(a) && IsNumber(b)) return std::fabs(NumberValue(a) - NumberValue(b)) < 0.01f;
  bool textA = IsType(a, PSObjectType::Name) || IsType(a, PSObjectType::Operator);
  bool textB = IsType(b, PSObjectType::Name) || IsType(b, PSObjectType::Operator);
  // A name and an operator with the same text are equal, so a procedure matches whether or not
  // bind has replaced its names.
  if (textA && textB) return TextsEqual(a, b);
  if (IsType(a, PSObjectType::Dictionary) && IsType(b, PSObjectType::Dictionary)) {
    // With equal lengths it is enough that each key of a is in b with an equal value; b then has
    // no room for an extra key.
    if (DictLength(a) != DictLength(b)) return false;
    DictCompare c{&b, true};
    DictEnumerate(a, ValueInOther, &c);
    return c.equal;
  }
  // Nested procedures are compared by recursion, element by element.
  if (IsArrayLike(a) && IsArrayLike(b)) {
    uint32_t n = ObjLength(a);
    if (n != ObjLength(b)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      PSObject x, y;
      ArrayGet(a, i, &x);
      ArrayGet(b, i, &y);
      if (!ObjectsStructurallyEqual(x, y)) return false;
    }
    return true;
  }
  // Strings and other remaining types end here, so they are equal only when SameObject already
  // said so.
  return false;
}

bool FunctionsEqual(const FunctionResource* a, const FunctionResource* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->objectBound && b->objectBound && SameObject(a->object, b->object)) return true;
  if (a->functionType != b->functionType) return false;
  // When either side has a name, the names alone decide, since a named function has no samples to
  // compare.
  if (a->predefinedName >= 0 || b->predefinedName >= 0) return a->predefinedName == b->predefinedName;
  // The counts must agree before the loops below, because they give the lengths of the arrays
  // being read.
  if (a->inputs != b->inputs || a->outputs != b->outputs) return false;
  for (int32_t i = 0; i < 2 * a->inputs; ++i)
    if (a->domain[i] != b->domain[i]) return false;
  for (int32_t i = 0; i < 2 * a->outputs; ++i)
    if (a->range[i] != b->range[i]) return false;
  if (a->bitsPerSample != b->bitsPerSample) return false;
  for (int32_t i = 0; i < a->inputs; ++i)
    if (a->size[i] != b->size[i]) return false;
  // Unnamed functions need a sample stream on both sides; without one they are not treated as
  // equal.
  return a->head.tempStream >= 0 && b->head.tempStream >= 0 && TempStreamsEqual(a->head.tempStream, b->head.tempStream);
}

FunctionResource* MakeFunctionResource(const PSObject& procedure, int32_t outputs) {
  if (outputs < 1 || outputs > kMaxFunctionOutputs) PDFRaiseRangeCheck();
  return MakeCurveFunction(procedure, outputs, false);
}

FunctionResource* MakeTransferFunctionResource(const PSObject& procedure) { return MakeCurveFunction(procedure, 1, true); }

FunctionResource* MakeSampledFunctionResource(int32_t outputs, int32_t count, const float* samples) {
  if (outputs < 1 || outputs > kMaxFunctionOutputs || count < 1) PDFRaiseRangeCheck();
  FunctionResource* f = NewFunction(1, outputs);
  Building(f, [&](FunctionResource* f) {
    f->size[0] = count;
    int32_t n = outputs * count;
    auto* bytes = static_cast<uint8_t*>(PDFAllocOrLimit(static_cast<uint32_t>(n)));
    RunGuarded(
        [&] {
          // The samples must hold outputs x count floats, with the outputs of one sample together.
          // Values outside 0 to 1 are clamped by ToByte.
          for (int32_t i = 0; i < n; ++i) bytes[i] = ToByte(samples[i], 255.0f);
          StoreSamples(f, bytes, n);
        },
        [&] { PDFFree(bytes); });
    PDFFree(bytes);
  });
  // There is no procedure to bind, so sharing rests on the sample bytes alone.
  return MergeFunction(f, nullptr);
}

FunctionResource* MakeUCRFunctionResource(const PSObject& procedure) {
  if (FunctionResource* f = FindByObject(procedure)) return f;
  if (IsEmptyProcedure(procedure)) return IdentityFunction();
  float values[kCurveSamples];
  SampleCurve(procedure, 1, values);
  FunctionResource* f = NewFunction(1, 1);
  Building(f, [&](FunctionResource* f) {
    // UCR results may be negative, so the range becomes -1 to 1; the upper bound is already 1 from
    // NewFunction.
    f->range[0] = -1.0f;
    f->bitsPerSample = 16;
    f->size[0] = kCurveSamples;
    uint8_t bytes[2 * kCurveSamples];
    for (int32_t i = 0; i < kCurveSamples; ++i) {
      // Maps -1 to 0 and 0 to 32768; 1 comes to 65535.5 and is capped at 65535. As in ToByte, the
      // negated test turns NaN into 0.
      float v = (values[i] + 1.0f) * 32767.5f + 0.5f;
      uint16_t w = !(v >= 0.0f) ? 0 : v >= 65535.0f ? 65535 : static_cast<uint16_t>(v);
      // High byte first, the order PDF reads 16-bit samples in.
      bytes[2 * i] = static_cast<uint8_t>(w >> 8);
      bytes[2 * i + 1] = static_cast<uint8_t>(w);
    }
    StoreSamples(f, bytes, 2 * kCurveSamples);
  });
  return MergeFunction(f, &procedure);
}

FunctionResource* MakeSpotFunctionResource(const PSObject& procedure) {
  if (FunctionResource* f = FindByObject(procedure)) return f;
  // The name is looked up twice: first by the procedure's structure, then by its samples. The
  // second catches a procedure written differently that gives the same values.
  int32_t name = PredefinedSpotName(procedure);
  if (name >= 0)
    if (FunctionResource* named = FindNamed(name)) return named;
  // A procedure known by name needs no samples: a named function writes none.
  uint8_t samples[kSpotSampleCount];
  if (name < 0) {
    SampleSpotFunction(procedure, samples);
    name = PredefinedSpotSamplesName(samples);
    if (name >= 0)
      if (FunctionResource* named = FindNamed(name)) return named;
  }
  FunctionResource* f = NewFunction(2, 1);
  Building(f, [&](FunctionResource* f) {
    // Two inputs, so the bounds sit at 0, 1 and 2, 3; each input runs from -1 to 1.
    for (int32_t i = 0; i < 4; i += 2) {
      f->domain[i] = -1.0f;
      f->domain[i + 1] = 1.0f;
    }
    f->range[0] = -1.0f;
    f->size[0] = kSpotGridSize;
    f->size[1] = kSpotGridSize;
    if (name >= 0) {
      f->predefinedName = name;
    } else {
      StoreSamples(f, samples, kSpotSampleCount);
    }
  });
  // No merge is needed for a named function: FindNamed has just shown that no other has this name.
  if (name >= 0) {
    f->object = procedure;
    f->objectBound = 1;
    return f;
  }
  return MergeFunction(f, &procedure);
}

void RestoreFunctionResource(PDFResource* r, const VMEvent* event) {
  auto* f = reinterpret_cast<FunctionResource*>(r);
  // When TrackHeldObject returns true, only the binding is dropped. The function stays usable,
  // because its samples or name do not need the procedure.
  if (f->objectBound && TrackHeldObject(&f->object, event)) f->objectBound = 0;
}

void CollectFunctionResource(PDFResource* r, PDFMarkProc mark, GCState* state) {
  auto* f = reinterpret_cast<FunctionResource*>(r);
  // The pool's record refers to the procedure from outside the PostScript heap, so the collector
  // has to be told about it. An unbound object is not marked.
  if (f->objectBound) mark(f->object, state);
}

void FreeFunctionResource(PDFResource* r) {
  auto* f = reinterpret_cast<FunctionResource*>(r);
  PDFFree(f->domain);
  PDFFree(f->range);
  PDFFree(f->encode);
  PDFFree(f->decode);
  PDFFree(f->size);
  PDFFree(f->proc);
  f->domain = f->range = f->encode = f->decode = nullptr;
  f->size = nullptr;
  f->proc = nullptr;
  // The stream is removed only if its slot is still in use, and the index is cleared first so the
  // resource no longer names it.
  if (r->tempStream >= 0 && TempStreamAt(r->tempStream)) {
    int32_t t = r->tempStream;
    r->tempStream = -1;
    RemoveTempFile(t);
  }
}
