// Test helper: environment values set or removed for one test and put back
// as they were when the scope ends.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct EnvScope {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  void Keep(const char* name) {
    const char* old = std::getenv(name);
    saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
  }
  void Set(const char* name, const std::string& value) {
    Keep(name);
    ::setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Keep(name);
    ::unsetenv(name);
  }
  ~EnvScope() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
};
