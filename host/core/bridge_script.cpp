/*
 * Builds the script that gives a page its host object and an event registry, with the version and
 * automation flag spliced in as literals.
 */
#include "bridge_script.h"

#include <nlohmann/json.hpp>

namespace nivra {

std::string bridgeScript(const std::string& version, bool automation) {
  // Dumping as JSON adds the quotes and escapes, so a quote in the version cannot end the literal;
  // invalid UTF-8 is replaced instead of throwing.
  const std::string versionLiteral = nlohmann::json(version).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // emit() walks a copy of the set, so a listener may unsubscribe while it runs.
  return R"JS((() => {
  if (window.__NIVRA_HOST__) return;
  Object.defineProperty(window, "__nivraAutomation", { value: )JS" +
         std::string(automation ? "true" : "false") + R"JS( });
  const listeners = new Map();
  const host = {
    ipc: "ipc://localhost/",
    version: )JS" + versionLiteral + R"JS(,
    emit(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const fn of [...set]) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    },
    on(event, fn) {
      let set = listeners.get(event);
      if (!set) { set = new Set(); listeners.set(event, set); }
      set.add(fn);
      return () => { set.delete(fn); };
    },
  };
  Object.defineProperty(window, "__NIVRA_HOST__", { value: Object.freeze(host) });
})();
)JS";
}

}  // namespace nivra
