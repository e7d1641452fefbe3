// Start-up milestones as performance marks ("nivra:<name>", the first of each only): the start-up
// benchmark reads them from the running app to split where the time goes.
export type StartupMilestone = "script" | "render" | "home" | "engine" | "document" | "page-view" | "first-page";

export function markStartup(name: StartupMilestone): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  const mark = `nivra:${name}`;
  if (performance.getEntriesByName(mark).length === 0) performance.mark(mark);
}
