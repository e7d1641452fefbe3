/*
 * Gives a media name a 16-bit id by searching a short table for an exact, case-sensitive match,
 * then hashing the name's bytes when nothing matched.
 */
#include "paper_ids.h"

#include <array>
#include <utility>

namespace nivra {

std::uint16_t paperIdForMedia(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 17> known{{
      {"na_letter_8.5x11in", 1},
      {"na_ledger_11x17in", 3},
      {"na_legal_8.5x14in", 5},
      {"na_invoice_5.5x8.5in", 6},
      {"na_executive_7.25x10.5in", 7},
      {"iso_a3_297x420mm", 8},
      {"iso_a4_210x297mm", 9},
      {"iso_a5_148x210mm", 11},
      {"jis_b4_257x364mm", 12},
      {"jis_b5_182x257mm", 13},
      {"na_number-10_4.125x9.5in", 20},
      {"iso_dl_110x220mm", 27},
      {"iso_c5_162x229mm", 28},
      {"iso_c4_229x324mm", 30},
      {"iso_b5_176x250mm", 34},
      {"na_monarch_3.875x7.5in", 37},
      {"iso_a6_105x148mm", 70},
  }};
  for (const auto& [pwg, id] : known) {
    if (pwg == name) return id;
  }
  // FNV-1a: fixed by its definition, so ids survive restarts and rebuilds.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 16777619u;
  }
  // The remainder modulo 65024 keeps the id within 512 to 65535, clear of the table, whose largest
  // id is 70. A hash of 65023 gives 65535 and 65024 wraps to 512.
  return static_cast<std::uint16_t>(kFirstHashedPaperId + hash % (65536u - kFirstHashedPaperId));
}

}  // namespace nivra
