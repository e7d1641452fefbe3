/*
 * Builds the JavaScript that gives a page its host object: the page registers handlers through on,
 * and a later emit with the same event name runs them.
 */
#pragma once

#include <string>

namespace nivra::linux_host {

// Injected before any page script: the page's handle on the host (see docs/ipc.md).
inline std::string bridgeScript(const std::string& version) {
  // The version is spliced in as JavaScript source, so it must arrive as a complete literal,
  // quotes included.
  return R"JS((() => {
  if (window.__NIVRA_HOST__) return;
  const listeners = new Map();
  const host = {
    ipc: "ipc://localhost/",
    version: )JS" + version + R"JS(,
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

}  // namespace nivra::linux_host
