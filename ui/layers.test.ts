// The layers of the interface hold: the document core imports no feature, a feature imports only
// the core, the texts and the kit, and nothing imports the shell.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const root = dirname(fileURLToPath(import.meta.url));
const FEATURES = ["view", "annotations", "security", "print", "signing", "pages", "convert", "update"];
const FOUNDATION = ["document", "i18n", "kit"];

/** Which top folders each top folder may import from (besides itself). */
function allowed(from: string, isTest: boolean): readonly string[] {
  const test = isTest ? ["testing"] : [];
  if (from === "i18n") return [];
  if (from === "document") return ["i18n", ...test];
  if (from === "kit") return ["document", "i18n"];
  if (FEATURES.includes(from)) return [...FOUNDATION, ...test];
  if (from === "shell") return [...FOUNDATION, ...FEATURES, ...test];
  if (from === "testing") return [...FOUNDATION, ...FEATURES];
  if (from === "main.tsx") return ["shell"];
  return [...FOUNDATION, "testing"]; // flows, e2e and the like reach in only through the page
}

interface Edge {
  readonly file: string;
  readonly from: string;
  readonly to: string;
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (entry.name === "node_modules" || entry.name === "dist") return [];
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

function topFolder(path: string): string {
  return relative(root, path).split(/[\\/]/)[0];
}

function importEdges(): Edge[] {
  const edges: Edge[] = [];
  const specifier = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)["'](\.{1,2}\/[^"']+)["']/g;
  for (const file of sourceFiles(root)) {
    const text = readFileSync(file, "utf8");
    for (const match of text.matchAll(specifier)) {
      const target = resolve(dirname(file), match[1]);
      if (!target.startsWith(root)) continue; // the benchmarks and the like outside ui/
      const from = topFolder(file);
      const to = topFolder(target);
      if (from !== to) edges.push({ file: relative(root, file), from, to });
    }
  }
  return edges;
}

const edges = importEdges();

describe("the interface's layers", () => {
  it("finds the imports it checks", () => {
    // A scanner that sees nothing would pass every rule.
    expect(edges.some((e) => e.from === "shell" && e.to === "document")).toBe(true);
    expect(edges.some((e) => e.from === "annotations" && e.to === "document")).toBe(true);
  });

  it("lets every folder import only the layers below it", () => {
    const wrong = edges
      .filter((e) => !allowed(e.from, /\.test\.tsx?$/.test(e.file)).includes(e.to))
      .map((e) => `${e.file} imports ${e.to}`);
    expect(wrong).toEqual([]);
  });

  it("has no cycles between the folders of the app itself", () => {
    // Tests and their doubles sit on top of everything they test.
    const app = edges.filter((e) => !/\.test\.tsx?$/.test(e.file) && e.from !== "testing");
    const next = new Map<string, Set<string>>();
    for (const e of app) {
      if (!next.has(e.from)) next.set(e.from, new Set());
      next.get(e.from)!.add(e.to);
    }
    const cycles: string[] = [];
    const visit = (node: string, path: string[]) => {
      for (const to of next.get(node) ?? []) {
        if (path.includes(to)) cycles.push([...path.slice(path.indexOf(to)), to].join(" → "));
        else visit(to, [...path, to]);
      }
    };
    for (const start of next.keys()) visit(start, [start]);
    expect(cycles).toEqual([]);
  });

  it("would catch a feature that imports the shell or another feature", () => {
    const judge = (from: string, to: string) => allowed(from, false).includes(to);
    expect([judge("view", "shell"), judge("annotations", "security"), judge("document", "view")]).toEqual([false, false, false]);
    expect([judge("view", "document"), judge("shell", "annotations")]).toEqual([true, true]);
  });
});
