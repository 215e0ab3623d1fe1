// What both shell handlers share: an object with two interface tables, the
// first also answering for IUnknown, reference-counted from 1 and counted
// among the library's live objects while it exists.
#pragma once

#include <cstring>
#include <string>

#include "umshell/objectcount.h"
#include "umshell/shellobjects.h"

template <typename First, typename Second>
class HandlerObject : public First, public Second {
 public:
  HandlerObject(const char* firstId, const char* secondId) : firstId_(firstId), secondId_(secondId) {
    ObjectCountUp();
  }

  HRESULT QueryInterface(const char* iid, void** out) override {
    if (!out) return E_INVALIDARG;
    if (SameId(iid, IID_IUnknown) || SameId(iid, firstId_)) {
      *out = static_cast<First*>(this);
    } else if (SameId(iid, secondId_)) {
      *out = static_cast<Second*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++refs_); }
  uint32_t Release() override {
    uint64_t left = --refs_;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
  }

 protected:
  virtual ~HandlerObject() { ObjectCountDown(); }

 private:
  const char* firstId_;
  const char* secondId_;
  uint64_t refs_ = 1;
};

// s into a caller's buffer of size bytes, cut to fit and always ended.
inline void CopyCut(char* out, uint32_t size, const std::string& s) {
  if (!out || size == 0) return;
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}
