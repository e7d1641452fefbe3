import { describe, expect, it } from "vitest";
import type { DocumentRecord } from "../../document/documentRecord";
import type { SearchHit } from "./listMatches";
import { currentRow, resultsView } from "./resultRows";
import type { SearchResult } from "./searchOps";

const hit = (pageNumber: number, matchIndex: number): SearchHit => ({ pageNumber, matchIndex, snippet: "…" });

/** Documents with their results: each a document id, and its query, hits and current hit when it has a query. */
function open(...docs: [id: string, query?: string, hits?: SearchHit[], current?: number][]) {
  const documents = docs.map(([id]) => ({ id, name: `${id}.pdf`, path: `/p/${id}.pdf` }) as unknown as DocumentRecord);
  const results = new Map<string, SearchResult>();
  for (const [id, query, hits = [], current = 0] of docs) {
    if (query) results.set(id, { query, options: { matchCase: false, wholeWords: false }, hits, current });
  }
  return { documents, results };
}

describe("results view", () => {
  it.each([
    ["no query anywhere", "single", open(["a"], ["b"]), "a"],
    ["only the active document has a query", "single", open(["a", "x"], ["b"]), "a"],
    ["one document with a query that is not active", "multi", open(["a"], ["b", "x"]), "a"],
    ["two documents with a query", "multi", open(["a", "x"], ["b", "x"]), "a"],
    ["no active document", "none", open(), null],
  ])("%s: %s form", (_name, form, { documents, results }, active) => {
    expect(resultsView(documents, active as string | null, results).form).toBe(form);
  });

  it("lists each document with hits under a header, counting only those, and marks the active one's current hit", () => {
    const { documents, results } = open(["a", "x", [hit(1, 0), hit(4, 1)], 1], ["b", "x", []], ["c", "x", [hit(2, 0)]]);
    const view = resultsView(documents, "a", results);
    expect(view).toMatchObject({ form: "multi", hits: 3, docs: 2 });
    const rows = view.form === "multi" ? view.rows : [];
    expect(rows.map((r) => (r.kind === "doc" ? `${r.name} · ${r.count} (${r.title})` : `${r.id}:${r.hit.pageNumber}`))).toEqual([
      "a.pdf · 2 (/p/a.pdf)", "a:1", "a:4", "c.pdf · 1 (/p/c.pdf)", "c:2",
    ]);
    expect(currentRow(rows)).toBe(2);
  });
});
