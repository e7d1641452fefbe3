// The Apply button: ask, run the redaction in the document's queue, drop the marks and the unsaved
// comments that quote the removed text, and offer to clear what the scan still found outside the
// pages. The heavy work loads on first use.
import { annotations } from "../../document/annotationStore";
import type { AnnotationItem, Rect } from "../../document/annotationItems";
import { askDialog, insideHost, messageDialog } from "../../document/bridge";
import { applyDocumentEdit } from "../../document/documentEdit";
import { plainBytesForReading } from "../../document/documentSecurity";
import { findDoc, setCursorMode } from "../../document/documentStore";
import { documentBytes } from "../../document/documents";
import { errorText } from "../../document/errorText";
import { notify } from "../../document/toasts";
import { readSetting, writeSetting } from "../../document/settings";
import { createStore } from "../../document/store";
import { redactTexts, texts } from "../../i18n";
import type { LeakHit } from "../../document/pdf/leakScan";
import type { FileRedactMark } from "../../document/pdf/fileRedactMarks";
import type { RedactOutcome, RedactRequest, RedactRoute } from "./redactPictures";

/** What the apply needs from the outside world; tests give their own. */
export interface RedactEnvironment {
  /** The document's current bytes, decrypted, for reading its own marks. */
  plainBytes(docId: string): Promise<Uint8Array>;
  redact(plain: Uint8Array, request: RedactRequest): Promise<RedactOutcome>;
  /** For each marked page: null when it can keep its text, else why it cannot. */
  plan(plain: Uint8Array, marks: ReadonlyMap<number, readonly Rect[]>): Promise<Map<number, string | null>>;
  fileMarks(plain: Uint8Array): Promise<FileRedactMark[]>;
  clearOutside(plain: Uint8Array, words: readonly string[]): Promise<Uint8Array>;
  /** Yes/no question; false when declined. */
  ask(message: string, title: string, ok: string, cancel: string): Promise<boolean>;
  /** Three answers: yes, no, cancel. */
  choose(message: string, title: string, yes: string, no: string): Promise<"yes" | "no" | "cancel">;
}

/** Kinds whose unsaved items quote the page's text in what they write into the file. */
const QUOTING: ReadonlySet<AnnotationItem["kind"]> = new Set(["highlight", "note"]);

export const browserEnvironment: RedactEnvironment = {
  async plainBytes(docId) {
    const record = findDoc(docId);
    if (!record) throw new Error("NO_DOCUMENT");
    return plainBytesForReading(await documentBytes(record), record.password);
  },
  async redact(plain, request) {
    const [{ redactAsPictures }, { browserRedactDeps }] = await Promise.all([import("./redactPictures"), import("./browserDeps")]);
    return redactAsPictures(plain, request, await browserRedactDeps());
  },
  async plan(plain, marks) {
    const [{ planRoutes }, { browserRedactDeps }] = await Promise.all([import("./redactPictures"), import("./browserDeps")]);
    return planRoutes(plain, marks, await browserRedactDeps());
  },
  async fileMarks(plain) {
    return (await import("../../document/pdf/fileRedactMarks")).fileRedactMarks(plain);
  },
  async clearOutside(plain, words) {
    const { rewritePagesAsPictures } = await import("../../document/pdf/pagesAsPictures");
    return rewritePagesAsPictures(plain, [], { outlineWords: words, metadataWords: words });
  },
  async ask(message, title, ok, cancel) {
    if (!insideHost) return window.confirm(message);
    return askDialog(message, { title, kind: "warning", okLabel: ok, cancelLabel: cancel });
  },
  async choose(message, title, yes, no) {
    if (!insideHost) return window.confirm(message) ? "yes" : "no";
    return messageDialog(message, { title, kind: "warning", yesLabel: yes, noLabel: no, cancelLabel: redactTexts().cancel });
  },
};

let environment: RedactEnvironment = browserEnvironment;

/** Tests replace the rendering engine, the dialogs and the parser. */
export function setRedactEnvironment(env: RedactEnvironment | null): void {
  environment = env ?? browserEnvironment;
}

export function placeName(hit: LeakHit): string {
  const p = redactTexts().places;
  const place = hit.place;
  if (place.kind === "page") return p.page(place.page, place.part === "page" ? p.pageDict : p[place.part]);
  return p[place.kind];
}

function marksByPage(items: readonly AnnotationItem[], fileMarks: readonly FileRedactMark[]): Map<number, Rect[]> {
  const marks = new Map<number, Rect[]>();
  const add = (page: number, rects: readonly Rect[]) => marks.set(page, [...(marks.get(page) ?? []), ...rects]);
  for (const item of items) if (item.kind === "redact") add(item.page, item.rects);
  for (const mark of fileMarks) add(mark.page, mark.rects);
  return marks;
}

/** The route the user took last time; the apply dialog offers it first. */
export const ROUTE_KEY = "nivra-redact-route";

export function rememberedRoute(): RedactRoute {
  return readSetting(ROUTE_KEY) === "picture" ? "picture" : "text";
}

/** Asks which route to take, saying which pages keep their text; null when declined. */
async function askRoute(env: RedactEnvironment, plain: Uint8Array | null, pages: ReadonlyMap<number, readonly Rect[]>, extra: string): Promise<RedactRoute | null> {
  const t = redactTexts();
  let plan = new Map<number, string | null>();
  try {
    if (plain) plan = await env.plan(plain, pages);
  } catch {
    // Pages we cannot look into are offered as pictures only.
  }
  const numbers = [...pages.keys()].sort((a, b) => a - b);
  const text = numbers.filter((p) => plan.get(p) === null);
  if (text.length === 0) return (await env.ask(`${t.ask(pages.size)}${extra}`, t.title, t.apply, t.cancel)) ? "picture" : null;
  const first = rememberedRoute();
  const second: RedactRoute = first === "text" ? "picture" : "text";
  const label = (r: RedactRoute) => (r === "text" ? t.keepText : t.makeImages);
  const message = `${t.askRoutes(pages.size, text, numbers.filter((p) => plan.get(p) !== null))}${extra}`;
  const answer = await env.choose(message, t.title, label(first), label(second));
  if (answer === "cancel") return null;
  const route = answer === "yes" ? first : second;
  writeSetting(ROUTE_KEY, route);
  return route;
}

/** True while an apply runs; the Apply button waits for it. */
export const redactBusy = createStore(false);

/** Applies every redaction mark of the document; resolves to true when the pages were redacted. */
export async function applyRedaction(docId: string): Promise<boolean> {
  if (redactBusy.get()) return false;
  const t = redactTexts();
  redactBusy.set(true);
  try {
    const env = environment;
    const own = annotations.list(docId).filter((i) => i.kind === "redact");
    let fileMarks: FileRedactMark[] = [];
    try {
      fileMarks = await env.fileMarks(await env.plainBytes(docId));
    } catch {
      // A file we cannot read for marks still gets the user's own.
    }
    let withFileMarks = false;
    if (fileMarks.length > 0) {
      const answer = await env.choose(`${t.fileMarks(fileMarks.length)} ${t.fileMarksAsk}`, t.title, t.applyAll, t.onlyMine);
      if (answer === "cancel") return false;
      withFileMarks = answer === "yes";
    }
    if (own.length === 0 && !withFileMarks) return false;
    const pages = marksByPage(own, withFileMarks ? fileMarks : []);
    const quoting = annotations.list(docId).filter((i) => QUOTING.has(i.kind) && pages.has(i.page));
    let plain: Uint8Array | null = null;
    try {
      plain = await env.plainBytes(docId);
    } catch {
      plain = null;
    }
    const route = await askRoute(env, plain, pages, quoting.length > 0 ? `\n\n${t.dropsComments(quoting.length)}` : "");
    if (!route) return false;

    let outcome: RedactOutcome | null = null;
    let applied: Map<number, Rect[]> = pages;
    let dropped: string[] = [];
    try {
      await applyDocumentEdit(
        docId,
        async (plain) => {
          // Read here, after the edits queued before this one: a page edit may have moved the marks.
          const items = annotations.list(docId);
          const marks = items.filter((i) => i.kind === "redact");
          applied = marksByPage(marks, withFileMarks ? await env.fileMarks(plain) : []);
          if (applied.size === 0) throw new Error("NOTHING_MARKED");
          dropped = items.filter((i) => i.kind === "redact" || (QUOTING.has(i.kind) && applied.has(i.page))).map((i) => i.id);
          outcome = await env.redact(plain, { marks: applied, route, markTexts: marks.map((m) => (m.kind === "redact" ? m.text : "")).filter(Boolean) });
          return outcome.bytes;
        },
        { quiet: true },
      );
    } catch (error) {
      const hits = (error as { hits?: readonly LeakHit[] }).hits;
      if (hits && hits.length > 0) notify(t.leaked([...new Set(hits.map(placeName))].join(", ")), "error");
      else notify(texts().annot.editFailed(errorText(error)), "error");
      return false;
    }
    annotations.dropSilently(docId, dropped);
    setCursorMode("select");
    notify(t.done(applied.size));
    const warnings = (outcome as RedactOutcome | null)?.report.warnings ?? [];
    if (warnings.length > 0) await offerClearing(docId, warnings, env);
    return true;
  } finally {
    redactBusy.set(false);
  }
}

async function offerClearing(docId: string, warnings: readonly LeakHit[], env: RedactEnvironment): Promise<void> {
  const t = redactTexts();
  const where = [...new Set(warnings.map(placeName))].join(", ");
  if (!(await env.ask(t.outsideFound(where), t.title, t.clear, t.keep))) return;
  const words = [...new Set(warnings.map((w) => w.text))];
  try {
    await applyDocumentEdit(docId, (plain) => env.clearOutside(plain, words), { quiet: true });
    notify(t.cleared);
  } catch (error) {
    notify(texts().annot.editFailed(errorText(error)), "error");
  }
}
