// The root classes kwObject and kwSortable, the null object, the ownership
// rule of the containers, the class library's error routine and the
// live-object counters.
#pragma once
#include <cstdint>
#include <new>
#include <ostream>
#include <type_traits>
#include <utility>

#include "recognizer/framework/pools.h"

class kwObject;

// A callable passed down without being kept: the functions of ForEach,
// FindFirst and FindLast. It refers to the caller's callable, which must
// outlive the call.
class kwObjectFunction {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, kwObjectFunction>>>
  kwObjectFunction(F&& f) noexcept  // NOLINT: made from any callable
      : callable_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* c, kwObject& o) -> int32_t { return (*static_cast<std::remove_reference_t<F>*>(c))(o); }) {}
  int32_t operator()(kwObject& o) const { return call_(callable_, o); }

 private:
  void* callable_;
  int32_t (*call_)(void*, kwObject&);
};

// Class identities.
constexpr uint32_t kClassTodo = 0;
constexpr uint32_t kClassError = 1;
constexpr uint32_t kClassSortedArray = 17;
constexpr uint32_t kClassRect = 256;
constexpr uint32_t kClassBBO = 256;
constexpr uint32_t kClassBlackboard = 257;
constexpr uint32_t kClassKS = 258;
constexpr uint32_t kClassKSTableEntry = 264;
constexpr uint32_t kClassBlob = 265;
constexpr uint32_t kClassChar = 266;
constexpr uint32_t kClassWord = 267;
constexpr uint32_t kClassRegion = 269;
constexpr uint32_t kClassPage = 270;
constexpr uint32_t kClassZone = 271;
constexpr uint32_t kClassTextLine = 272;
constexpr uint32_t kClassGrLine = 273;
constexpr uint32_t kClassGrBlock = 274;
constexpr uint32_t kClassCharResult = 277;
constexpr uint32_t kClassWordResult = 279;

// Delete modes and delete types of the containers.
constexpr int32_t kDeleteModeOwn = 2;
constexpr int32_t kDeleteModeKeep = 0;
constexpr int32_t kDeleteTypeKeep = 0;
constexpr int32_t kDeleteTypeByMode = 1;
constexpr int32_t kDeleteTypeAlways = 2;

class kwObject {
 public:
  virtual ~kwObject() = default;
  virtual uint32_t GetClassId() const = 0;
  virtual const char* GetClassName() const = 0;
  virtual uint32_t GetHash() const = 0;
  virtual bool IsEqual(const kwObject& other) const = 0;
  virtual bool IsSortable() const { return false; }
  virtual bool IsAssociation() const { return false; }
  virtual int32_t ForEach(kwObjectFunction function) { return function(*this); }
  virtual kwObject& FindFirst(kwObjectFunction test);
  virtual kwObject& FindLast(kwObjectFunction test);
  virtual void PrintOn(std::ostream& out) const = 0;

  // Objects live in pools; a plain new takes the default pool. Both give
  // null instead of raising when no memory is left.
  static void* operator new(size_t size) noexcept { return PoolNew(size); }
  static void* operator new(size_t size, Pool* pool) noexcept { return PoolAlloc(size, 0, pool); }
  // Deleting destroys and frees the block; the null object is refused with
  // class-library error 1 and stays as it is.
  static void operator delete(kwObject* object, std::destroying_delete_t) noexcept;
  static void operator delete(void* block) noexcept { PoolFree(block); }
  static void operator delete(void* block, Pool*) noexcept { PoolFree(block); }
};

class kwSortable : public kwObject {
 public:
  bool IsSortable() const override { return true; }
  virtual bool IsLessThan(const kwObject& other) const = 0;
};

// The null object: class Error, identity 1. Deleting it is refused with
// class-library error 1.
class kwErrorObject final : public kwObject {
 public:
  uint32_t GetClassId() const override { return kClassError; }
  const char* GetClassName() const override { return "Error"; }
  uint32_t GetHash() const override { return 0; }
  bool IsEqual(const kwObject&) const override { return true; }
  void PrintOn(std::ostream& out) const override;
};

kwObject& NullObjectRef();
#define NullObject (NullObjectRef())
// The null test: X's identity is the null object's and X equals the null object.
bool IsNullObject(const kwObject& object);

// Class-library errors.
constexpr int32_t kLibErrorDelete = 1;
constexpr int32_t kLibErrorExpandFixed = 2;
constexpr int32_t kLibErrorNoMemory = 4;
constexpr int32_t kLibErrorNotSortable = 5;
// Composes "Fatal error from class library:\n__E<entry>[\n<extra>]", writes
// it to the debug log and returns; the program goes on.
void ReportLibraryError(int32_t code, const char* extra);
// The table's entry of a code (codes 0 to 23), empty for the unused ones.
const char* LibraryErrorEntry(int32_t code);

constexpr int32_t kCountedClasses = 49;
constexpr int32_t kCountString = 16;
constexpr int32_t kCountSymbol = 48;
int32_t CountObjectCreated(int32_t classIndex);
int32_t CountObjectDestroyed(int32_t classIndex);
// The label of a counted class: a tab, a blank and the name, padded.
const char* CountedClassLabel(int32_t classIndex);

struct ObjectState {
  int32_t created[kCountedClasses] = {};
  int32_t destroyed[kCountedClasses] = {};
  int32_t libraryErrors = 0;
  int32_t lastLibraryError = -1;
};
ObjectState& ObjectGlobals();
void ResetObjectState();
