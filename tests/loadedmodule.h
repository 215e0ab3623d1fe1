// Test helper: a module loaded with dlopen, as a host loads it, closed with
// the helper; Symbol looks an export up by name.
#pragma once
#include <dlfcn.h>

#include <string>

class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) error_ = dlerror();
  }
  ~LoadedModule() { Close(); }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool ok() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }
  void Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
  }
  template <typename F>
  F Symbol(const char* name) const {
    return handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_;
  std::string error_;
};
