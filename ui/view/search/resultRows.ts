// What the search results panel lists: its form, heading figures and rows. Plain data.
import type { DocumentRecord, SearchHit } from "../../document/documentRecord";

export type ResultRow =
  | { readonly kind: "doc"; readonly id: string; readonly name: string; readonly title: string; readonly count: number }
  | { readonly kind: "hit"; readonly id: string; readonly hit: SearchHit; readonly current: boolean };

export type ResultsView =
  | { readonly form: "none" }
  | { readonly form: "single"; readonly query: string; readonly count: number; readonly rows: readonly ResultRow[] }
  | { readonly form: "multi"; readonly hits: number; readonly docs: number; readonly rows: readonly ResultRow[] };

const hitRows = (d: DocumentRecord, active: boolean): ResultRow[] =>
  d.searchHits.map((hit, i) => ({ kind: "hit", id: d.id, hit, current: active && i === d.currentSearchIndex }));

/**
 * The documents with a query are the result documents; more than one, or one that is not the
 * active document, gives the multi-document form.
 */
export function resultsView(documents: readonly DocumentRecord[], activeId: string | null): ResultsView {
  const withQuery = documents.filter((d) => d.searchQuery);
  const active = documents.find((d) => d.id === activeId);
  if (withQuery.length > 1 || (withQuery.length === 1 && withQuery[0].id !== activeId)) {
    const withHits = withQuery.filter((d) => d.searchHits.length > 0);
    const rows = withHits.flatMap((d): ResultRow[] => [
      { kind: "doc", id: d.id, name: d.name, title: d.path || d.name, count: d.searchHits.length },
      ...hitRows(d, d.id === activeId),
    ]);
    return { form: "multi", hits: withHits.reduce((n, d) => n + d.searchHits.length, 0), docs: withHits.length, rows };
  }
  if (!active) return { form: "none" };
  return { form: "single", query: active.searchQuery, count: active.searchHits.length, rows: hitRows(active, true) };
}

/** The row of the active document's current hit; -1 when none is listed. */
export const currentRow = (rows: readonly ResultRow[]): number => rows.findIndex((r) => r.kind === "hit" && r.current);
