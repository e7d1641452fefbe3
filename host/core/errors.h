#pragma once

#include <stdexcept>
#include <string>

namespace nivra {

// A command failure; its text reaches the UI unchanged.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

// A JSON argument that is missing or has the wrong type. The dispatcher adds the command name.
class ArgError : public std::runtime_error {
 public:
  ArgError(std::string key, const std::string& reason)
      : std::runtime_error(reason), key_(std::move(key)) {}
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

// "No such file or directory (os error 2)"
std::string osErrorText(int code);

// "{message}: {os text}"
std::string sysError(const std::string& message, int code);

}  // namespace nivra
