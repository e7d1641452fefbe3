/*
 * Reads typed values out of a command's JSON arguments and turns a mismatch into an ArgError that
 * carries the key and a readable reason. The typed getters first fetch the value through
 * required(), then test its JSON type, and convert last, so a conversion is not reached with the
 * wrong type. The wording helpers are free functions so that nested decoders can build the same
 * messages without an Args.
 */
#include "args.h"

#include "errors.h"

namespace nivra {

std::string describeJsonValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + value.dump() + "`";
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string typeMismatch(const Json& value, const char* expected) {
  return "invalid type: " + describeJsonValue(value) + ", expected " + expected;
}

// Returns nothing when the value fits. For u32, 4294967296 gives "invalid value: integer
// `4294967296`, expected u32", while 1.5 is a type mismatch.
std::optional<std::string> checkInteger(const Json& value, std::int64_t min, std::uint64_t max,
                                        const char* expected) {
  // This test must come first: is_number_integer() is also true for unsigned values, and one above
  // INT64_MAX would turn negative when read as int64.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > max) return "invalid value: " + describeJsonValue(value) + ", expected " + expected;
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // The v >= 0 guard keeps a negative number from being cast to a huge unsigned one and failing
    // against max: -5 as i32 passes.
    if (v < min || (v >= 0 && static_cast<std::uint64_t>(v) > max)) {
      return "invalid value: " + describeJsonValue(value) + ", expected " + expected;
    }
    return std::nullopt;
  }
  return typeMismatch(value, expected);
}

// A key set to null counts as absent here, whereas required() accepts it and leaves the type check
// to reject it.
bool Args::has(const char* key) const {
  auto it = object_.find(key);
  return it != object_.end() && !it->is_null();
}

const Json& Args::required(const char* key) const {
  auto it = object_.find(key);
  if (it == object_.end()) throw ArgError(key, std::string("missing field `") + key + "`");
  return *it;
}

std::string Args::string(const char* key) const {
  const Json& v = required(key);
  if (!v.is_string()) throw ArgError(key, typeMismatch(v, "a string"));
  return v.get<std::string>();
}

bool Args::boolean(const char* key) const {
  const Json& v = required(key);
  if (!v.is_boolean()) throw ArgError(key, typeMismatch(v, "a boolean"));
  return v.get<bool>();
}

std::uint32_t Args::u32(const char* key) const {
  const Json& v = required(key);
  if (auto why = checkInteger(v, 0, UINT32_MAX, "u32")) throw ArgError(key, *why);
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

std::int32_t Args::i32(const char* key) const {
  const Json& v = required(key);
  if (auto why = checkInteger(v, INT32_MIN, INT32_MAX, "i32")) throw ArgError(key, *why);
  return static_cast<std::int32_t>(v.get<std::int64_t>());
}

const Json& Args::array(const char* key) const {
  const Json& v = required(key);
  if (!v.is_array()) throw ArgError(key, typeMismatch(v, "a sequence"));
  return v;
}

const Json& Args::object(const char* key) const {
  const Json& v = required(key);
  if (!v.is_object()) throw ArgError(key, typeMismatch(v, "a map"));
  return v;
}

}  // namespace nivra
