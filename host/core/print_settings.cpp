/*
 * Reads print settings from a JSON argument and writes them back under the same keys. Reading
 * demands every field but paperId, so the defaults in PrintSettings never stand in for a missing
 * one.
 */
#include "print_settings.h"

#include "errors.h"

namespace nivra {

namespace {

template <typename T>
T field(const Json& object, const char* top, const char* name, std::uint64_t max, const char* expected) {
  auto it = object.find(name);
  if (it == object.end()) throw ArgError(top, std::string("missing field `") + name + "`");
  // The upper limit passed in must fit T; checking it first is what keeps the cast below from
  // cutting off bits.
  if (auto why = checkInteger(*it, 0, max, expected)) throw ArgError(top, *why);
  return static_cast<T>(it->template get<std::uint64_t>());
}

bool flag(const Json& object, const char* top, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) throw ArgError(top, std::string("missing field `") + name + "`");
  if (!it->is_boolean()) throw ArgError(top, typeMismatch(*it, "a boolean"));
  return it->get<bool>();
}

}  // namespace

PrintSettings decodePrintSettings(const Args& args, const char* key) {
  const Json& o = args.object(key);
  PrintSettings s;
  // A missing paperId and an explicit null both mean that no paper was chosen. Zero is a valid id
  // and stays distinct from that.
  if (auto it = o.find("paperId"); it != o.end() && !it->is_null()) {
    if (auto why = checkInteger(*it, 0, UINT16_MAX, "u16")) throw ArgError(key, *why);
    s.paperId = static_cast<std::uint16_t>(it->get<std::uint64_t>());
  }
  s.orientation = field<std::uint8_t>(o, key, "orientation", UINT8_MAX, "u8");
  s.copies = field<std::uint16_t>(o, key, "copies", UINT16_MAX, "u16");
  s.collate = flag(o, key, "collate");
  s.duplex = field<std::uint8_t>(o, key, "duplex", UINT8_MAX, "u8");
  s.color = flag(o, key, "color");
  return s;
}

Json toJson(const PrintSettings& s) {
  // Written as null rather than left out, which decodePrintSettings reads back as no paper.
  return {{"paperId", s.paperId ? Json(*s.paperId) : Json(nullptr)},
          {"orientation", s.orientation},
          {"copies", s.copies},
          {"collate", s.collate},
          {"duplex", s.duplex},
          {"color", s.color}};
}

}  // namespace nivra
