import { describe, expect, it } from "vitest";
import type { DocumentRecord, SearchHit } from "../../document/documentRecord";
import { currentRow, resultsView } from "./resultRows";

const hit = (pageNumber: number, matchIndex: number): SearchHit => ({ pageNumber, matchIndex, snippet: "…" });
const doc = (id: string, searchQuery = "", searchHits: SearchHit[] = [], currentSearchIndex = 0) =>
  ({ id, name: `${id}.pdf`, path: `/p/${id}.pdf`, searchQuery, searchHits, currentSearchIndex }) as unknown as DocumentRecord;

describe("results view", () => {
  it.each([
    ["no query anywhere", [doc("a"), doc("b")], "a", "single"],
    ["only the active document has a query", [doc("a", "x"), doc("b")], "a", "single"],
    ["one document with a query that is not active", [doc("a"), doc("b", "x")], "a", "multi"],
    ["two documents with a query", [doc("a", "x"), doc("b", "x")], "a", "multi"],
    ["no active document", [], null, "none"],
  ])("%s: %s form", (_name, documents, active, form) => {
    expect(resultsView(documents as DocumentRecord[], active as string | null).form).toBe(form);
  });

  it("lists each document with hits under a header, counting only those, and marks the active one's current hit", () => {
    const view = resultsView(
      [doc("a", "x", [hit(1, 0), hit(4, 1)], 1), doc("b", "x", []), doc("c", "x", [hit(2, 0)])],
      "a",
    );
    expect(view).toMatchObject({ form: "multi", hits: 3, docs: 2 });
    const rows = view.form === "multi" ? view.rows : [];
    expect(rows.map((r) => (r.kind === "doc" ? `${r.name} · ${r.count} (${r.title})` : `${r.id}:${r.hit.pageNumber}`))).toEqual([
      "a.pdf · 2 (/p/a.pdf)", "a:1", "a:4", "c.pdf · 1 (/p/c.pdf)", "c:2",
    ]);
    expect(currentRow(rows)).toBe(2);
  });
});
