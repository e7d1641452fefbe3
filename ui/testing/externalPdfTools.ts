// qpdf and poppler as independent judges, for tests and the benchmark only.
// Nothing in the app imports this file.

import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface ToolResult {
  readonly status: number;
  readonly stdout: string;
  readonly stderr: string;
}

export function runTool(command: string, args: readonly string[]): ToolResult {
  const r = spawnSync(command, args, { encoding: "utf8", maxBuffer: 256 * 1024 * 1024 });
  if (r.error) throw new Error(`${command} could not run: ${r.error.message}`);
  return { status: r.status ?? -1, stdout: r.stdout, stderr: r.stderr };
}

/** Fails loudly, never skips, when a judge is missing. */
export function requireTools(...names: string[]): void {
  for (const name of names) {
    const r = spawnSync(name, ["-v"], { encoding: "utf8" });
    if (r.error) throw new Error(`${name} is required by the security tests (apt-get install qpdf poppler-utils)`);
  }
}

export function scratchDir(): string {
  return mkdtempSync(join(tmpdir(), "nivra-security-"));
}

export function writeScratch(dir: string, name: string, bytes: Uint8Array): string {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

/** qpdf's verdict: exit 0 means no errors and no warnings. */
export function qpdfCheck(path: string, password?: string): ToolResult {
  return runTool("qpdf", [...(password !== undefined ? [`--password=${password}`] : []), "--check", path]);
}

/** 0: needs a password, 2: not encrypted, 3: encrypted but opens without one. */
export function qpdfRequiresPassword(path: string): number {
  return runTool("qpdf", ["--requires-password", path]).status;
}

export function qpdf(args: readonly string[]): ToolResult {
  const r = runTool("qpdf", args);
  if (r.status !== 0 && r.status !== 3) throw new Error(`qpdf ${args.join(" ")} failed (${r.status}): ${r.stderr}`);
  return r;
}

export function showEncryption(path: string, password: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const line of qpdf([`--password=${password}`, "--show-encryption", path]).stdout.split("\n")) {
    const m = /^([^=:]+?)\s*[=:]\s*(.*)$/.exec(line.trim());
    if (m) out[m[1]] = m[2];
  }
  return out;
}

export function textOf(path: string, password?: string): string {
  const r = runTool("pdftotext", ["-q", ...(password !== undefined ? ["-upw", password] : []), path, "-"]);
  if (r.status !== 0) throw new Error(`pdftotext failed on ${path}: ${r.stderr}`);
  return r.stdout;
}

const INFO_KEYS = ["Title", "Subject", "Keywords", "Author", "Creator", "Producer", "CreationDate", "ModDate", "Pages", "Page size", "Encrypted"];

/** pdfinfo's document information, without what legitimately differs between writers. */
export function infoOf(path: string, password?: string): Record<string, string> {
  const r = runTool("pdfinfo", [...(password !== undefined ? ["-upw", password] : []), path]);
  if (r.status !== 0) throw new Error(`pdfinfo failed on ${path}: ${r.stderr}`);
  const out: Record<string, string> = {};
  for (const line of r.stdout.split("\n")) {
    const m = /^([^:]+):\s*(.*)$/.exec(line);
    if (m && INFO_KEYS.includes(m[1])) out[m[1]] = m[2];
  }
  return out;
}

export function metadataOf(path: string): string {
  return runTool("pdfinfo", ["-meta", path]).stdout;
}

/** Form field names and values as qpdf reads them, without object numbers. */
export function formFieldsOf(path: string): unknown {
  const json = JSON.parse(qpdf(["--json", "--json-key=acroform", path]).stdout) as { acroform: { fields: Record<string, unknown>[] } };
  return json.acroform.fields.map((f) => ({ name: f.fullname, value: f.value, defaultValue: f.defaultvalue, choices: f.choices }));
}

/** Each attachment's contents by name, as poppler's pdfdetach extracts them. */
export function attachmentsOf(path: string): Record<string, string> {
  const out = scratchDir();
  const r = runTool("pdfdetach", ["-saveall", "-o", out, path]);
  if (r.status !== 0) throw new Error(`pdfdetach failed on ${path}: ${r.stderr}`);
  const files: Record<string, string> = {};
  for (const name of readdirSync(out)) files[name] = readFileSync(join(out, name), "latin1");
  return files;
}
