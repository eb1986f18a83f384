// Sets (or removes) environment variables for the life of an object and
// restores them afterwards: ScopedEnv for one variable, ScopedEnvSet for
// any number of them named as a test goes. Change the environment only while
// no other thread of the test reads it.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quenlow::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    set(std::move(value));
  }
  ~ScopedEnv() { set(saved_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets (or removes) the variable again; the value from before the object
  // is still the one restored.
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

class ScopedEnvSet {
 public:
  void set(const std::string& name, const std::string& value) { change(name, value); }
  void unset(const std::string& name) { change(name, std::nullopt); }

 private:
  void change(const std::string& name, std::optional<std::string> value) {
    if (auto it = vars_.find(name); it != vars_.end())
      it->second->set(value);
    else
      vars_.emplace(name, std::make_unique<ScopedEnv>(name, std::move(value)));
  }
  std::map<std::string, std::unique_ptr<ScopedEnv>> vars_;
};

}  // namespace quenlow::testing
