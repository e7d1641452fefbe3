#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace nivra {

using Json = nlohmann::json;

// Strict reader of a command's JSON arguments. Every failure is an ArgError naming the
// top-level key, with a reason worded like the decoder of the earlier host.
class Args {
 public:
  explicit Args(const Json& object) : object_(object) {}

  std::string string(const char* key) const;
  bool boolean(const char* key) const;
  std::uint32_t u32(const char* key) const;
  std::int32_t i32(const char* key) const;
  const Json& object(const char* key) const;
  const Json& array(const char* key) const;
  bool has(const char* key) const;

 private:
  const Json& required(const char* key) const;
  const Json& object_;
};

// Reasons for a value of the wrong type, for nested decoding.
std::string describeJsonValue(const Json& value);
std::string typeMismatch(const Json& value, const char* expected);

// Integer of the given range, or an explanation why not.
std::optional<std::string> checkInteger(const Json& value, std::int64_t min, std::uint64_t max,
                                        const char* expected);

}  // namespace nivra
