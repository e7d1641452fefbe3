// Independent checks of Office packages: xmllint on every XML part, every relationship target
// present with a content type, and LibreOffice conversions in a private profile.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, posix } from "node:path";
import { unzipSync, strFromU8 } from "fflate";

export function scratchDir(prefix = "nivra-convert-"): string {
  return mkdtempSync(join(tmpdir(), prefix));
}

export function writeFile(dir: string, name: string, bytes: Uint8Array | string): string {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

export const readBytes = (path: string) => new Uint8Array(readFileSync(path));

export function hasTool(command: string, args: readonly string[] = ["--version"]): boolean {
  const r = spawnSync(command, args, { encoding: "utf8" });
  return !r.error && r.status === 0;
}

export function run(command: string, args: readonly string[], options: { input?: string; cwd?: string } = {}): string {
  const r = spawnSync(command, args, { encoding: "utf8", maxBuffer: 256 * 1024 * 1024, ...options });
  if (r.error) throw new Error(`${command} could not run: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`${command} ${args.join(" ")} failed (${r.status}): ${r.stderr}`);
  return r.stdout;
}

/** Debian's Python, which has the python3-docx and python3-openpyxl packages, even beside a private one. */
export const PYTHON = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";

export const officeToolsMissing = (() => {
  const missing = [
    ["xmllint", ["--version"]],
    ["soffice", ["--version"]],
    ["pdftotext", ["-v"]],
    ["pdfinfo", ["-v"]],
    [PYTHON, ["-c", "import docx, openpyxl"]],
  ].filter(([cmd, args]) => !hasTool(cmd as string, args as string[]));
  return missing.length ? `missing ${missing.map(([c]) => c).join(", ")} (scripts/setup-deps.sh --test installs them)` : "";
})();

/** Problems of a package: parts xmllint rejects, relationships pointing at nothing or at a part without a content type. */
export function packageProblems(zip: Uint8Array): string[] {
  const files = unzipSync(zip);
  const problems: string[] = [];
  const dir = mkdtempSync(join(tmpdir(), "nivra-parts-"));
  try {
    const xmlParts = Object.keys(files).filter((n) => /\.(xml|rels)$/.test(n));
    const paths = xmlParts.map((name, i) => {
      const path = join(dir, `${i}.xml`);
      writeFileSync(path, files[name]);
      return path;
    });
    const lint = spawnSync("xmllint", ["--noout", ...paths], { encoding: "utf8" });
    if (lint.status !== 0) problems.push(`xmllint: ${lint.stderr.replace(new RegExp(dir + "/(\\d+)\\.xml", "g"), (_m, i) => xmlParts[Number(i)])}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const types = strFromU8(files["[Content_Types].xml"] ?? new Uint8Array());
  const defaults = new Set([...types.matchAll(/<Default Extension="([^"]+)"/g)].map((m) => m[1].toLowerCase()));
  const overrides = new Set([...types.matchAll(/<Override PartName="([^"]+)"/g)].map((m) => m[1]));
  const typed = (part: string) => overrides.has("/" + part) || defaults.has(part.split(".").pop()!.toLowerCase());
  for (const name of Object.keys(files).filter((n) => n.endsWith(".rels"))) {
    const base = posix.dirname(posix.dirname(name));
    for (const m of strFromU8(files[name]).matchAll(/<Relationship\b([^>]*)>/g)) {
      if (/TargetMode="External"/.test(m[1])) continue;
      const target = /Target="([^"]+)"/.exec(m[1])![1];
      const part = target.startsWith("/") ? target.slice(1) : posix.normalize(posix.join(base === "." ? "" : base, target));
      if (!files[part]) problems.push(`${name}: ${target} is missing`);
      else if (!typed(part)) problems.push(`${name}: ${target} has no content type`);
    }
  }
  for (const name of Object.keys(files)) if (!name.endsWith("/") && !name.endsWith(".rels") && name !== "[Content_Types].xml" && !typed(name)) problems.push(`${name} has no content type`);
  return problems;
}

/**
 * Converts files with LibreOffice in one run, in a profile of its own so it never meets
 * another instance. Returns the paths of the results, in the order of the inputs.
 */
export function sofficeConvert(files: readonly string[], to: string, outDir: string, filter?: string): string[] {
  const profile = mkdtempSync(join(tmpdir(), "nivra-lo-"));
  mkdirSync(outDir, { recursive: true });
  try {
    const r = spawnSync(
      "soffice",
      [`-env:UserInstallation=file://${profile}`, "--headless", "--norestore", ...(filter ? [`--infilter=${filter}`] : []), "--convert-to", to, "--outdir", outDir, ...files],
      { encoding: "utf8", timeout: 600_000 },
    );
    if (r.status !== 0) throw new Error(`soffice failed (${r.status}): ${r.stderr}`);
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
  const ext = to.split(":")[0];
  return files.map((f) => join(outDir, f.split("/").pop()!.replace(/\.[^.]+$/, "." + ext)));
}

export const folderOf = dirname;

/** Words of a text, without the punctuation glued to them. */
export function wordsOf(text: string): string[] {
  return text
    .normalize("NFC")
    .split(/\s+/)
    .map((w) => w.replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, ""))
    .filter(Boolean);
}

/** Share of `source` words found in `result` in the same order (longest common subsequence). */
export function wordsInOrder(source: readonly string[], result: readonly string[]): number {
  if (!source.length) return 1;
  let prev = new Uint32Array(result.length + 1);
  let cur = new Uint32Array(result.length + 1);
  for (let i = 1; i <= source.length; i++) {
    for (let j = 1; j <= result.length; j++) {
      cur[j] = source[i - 1] === result[j - 1] ? prev[j - 1] + 1 : Math.max(prev[j], cur[j - 1]);
    }
    [prev, cur] = [cur, prev];
  }
  return prev[result.length] / source.length;
}
