// What the search results panel lists: its form, heading figures and rows. Plain data.
import type { DocumentRecord } from "../../document/documentRecord";
import type { SearchHit } from "./listMatches";
import type { SearchResult, SearchResults } from "./searchOps";

export type ResultRow =
  | { readonly kind: "doc"; readonly id: string; readonly name: string; readonly title: string; readonly count: number }
  | { readonly kind: "hit"; readonly id: string; readonly hit: SearchHit; readonly current: boolean };

export type ResultsView =
  | { readonly form: "none" }
  | { readonly form: "single"; readonly query: string; readonly count: number; readonly rows: readonly ResultRow[] }
  | { readonly form: "multi"; readonly hits: number; readonly docs: number; readonly rows: readonly ResultRow[] };

const hitRows = (id: string, result: SearchResult | undefined, active: boolean): ResultRow[] =>
  result ? result.hits.map((hit, i) => ({ kind: "hit", id, hit, current: active && i === result.current })) : [];

/**
 * The documents with a query are the result documents; more than one, or one that is not the
 * active document, gives the multi-document form. Documents keep their tab order.
 */
export function resultsView(documents: readonly DocumentRecord[], activeId: string | null, results: SearchResults): ResultsView {
  const withQuery = documents.filter((d) => results.get(d.id)?.query);
  const active = documents.find((d) => d.id === activeId);
  if (withQuery.length > 1 || (withQuery.length === 1 && withQuery[0].id !== activeId)) {
    const withHits = withQuery.flatMap((d) => {
      const result = results.get(d.id)!;
      return result.hits.length > 0 ? [{ d, result }] : [];
    });
    const rows = withHits.flatMap(({ d, result }): ResultRow[] => [
      { kind: "doc", id: d.id, name: d.name, title: d.path || d.name, count: result.hits.length },
      ...hitRows(d.id, result, d.id === activeId),
    ]);
    return { form: "multi", hits: withHits.reduce((n, { result }) => n + result.hits.length, 0), docs: withHits.length, rows };
  }
  if (!active) return { form: "none" };
  const result = results.get(active.id);
  return { form: "single", query: result?.query ?? "", count: result?.hits.length ?? 0, rows: hitRows(active.id, result, true) };
}

/** The row of the active document's current hit; -1 when none is listed. */
export const currentRow = (rows: readonly ResultRow[]): number => rows.findIndex((r) => r.kind === "hit" && r.current);
