import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PDFDocument, StandardFonts } from "@cantoo/pdf-lib";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  activeRecord,
  corpusFile,
  documentTab,
  emitOpenedFile,
  openAndPaint,
  pageBox,
  pdfinfoPages,
  startReader,
  toastsSeen,
  type Reader,
} from "./reader";

let reader: Reader;
let fixtures: string;
beforeAll(async () => {
  reader = await startReader();
  fixtures = await mkdtemp(join(tmpdir(), "nivra-read-"));
});
afterAll(async () => {
  await reader?.close();
  await rm(fixtures, { recursive: true, force: true });
});

const tracemonkey = corpusFile("pdfjs-tracemonkey.pdf");
const scanned = corpusFile("pdfbox-ccitt4-cib-test.pdf");

/** A recording stand-in for the webview's synthesizer: ends each utterance after `endMs`, or never when null. */
const speechDouble = () => {
  type U = { text: string; voice: { voiceURI: string } | null; lang: string; rate: number; onend: ((e: unknown) => void) | null; onerror: ((e: unknown) => void) | null };
  const voices = [
    { name: "Test English", lang: "en-US", voiceURI: "test-en", localService: true, default: true },
    { name: "Test Tiếng Việt", lang: "vi-VN", voiceURI: "test-vi", localService: true, default: false },
  ];
  const control = { endMs: 5 as number | null, spoken: [] as { text: string; voice: string | null; lang: string; rate: number }[], calls: [] as string[] };
  let current: U | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const synth = {
    speaking: false,
    pending: false,
    paused: false,
    getVoices: () => voices,
    addEventListener() {},
    removeEventListener() {},
    speak(u: U) {
      control.spoken.push({ text: u.text, voice: u.voice?.voiceURI ?? null, lang: u.lang, rate: u.rate });
      control.calls.push("speak");
      current = u;
      synth.speaking = true;
      schedule();
    },
    pause() {
      control.calls.push("pause");
      synth.paused = true;
      clearTimeout(timer);
    },
    resume() {
      control.calls.push("resume");
      synth.paused = false;
      schedule();
    },
    cancel() {
      control.calls.push("cancel");
      clearTimeout(timer);
      const u = current;
      current = null;
      synth.speaking = false;
      u?.onerror?.({ error: "canceled" });
    },
  };
  function schedule() {
    const u = current;
    if (!u || synth.paused || control.endMs === null) return;
    timer = setTimeout(() => {
      if (current !== u) return;
      current = null;
      synth.speaking = false;
      u.onend?.({});
    }, control.endMs);
  }
  Object.defineProperty(window, "speechSynthesis", { value: synth, configurable: true });
  (window as any).SpeechSynthesisUtterance = class {
    voice = null;
    lang = "";
    rate = 1;
    onend = null;
    onerror = null;
    constructor(public text: string) {}
  };
  (window as any).__speech = control;
};

async function openWithSpeech() {
  const opened = await reader.open();
  await opened.page.addInitScript(speechDouble);
  await opened.page.reload();
  await opened.page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
  return opened;
}

const speech = (page: Page) =>
  page.evaluate(() => (window as any).__speech as { spoken: { text: string; voice: string | null; lang: string; rate: number }[]; calls: string[] });
const setEnd = (page: Page, ms: number | null) => page.evaluate((v) => void ((window as any).__speech.endMs = v), ms);
const view = (page: Page, script: string) => page.evaluate(`window.__nivra.viewActions.${script}`);
const section = (page: Page, n: number) => page.locator(`[data-flow] .nv-flow-section[data-page="${n}"]`);
const flatten = (text: string) => text.replace(/\s+/g, " ").trim();

async function sectionTop(page: Page, n: number): Promise<number> {
  const flow = (await page.locator("[data-flow]").boundingBox())!;
  return (await section(page, n).boundingBox())!.y - flow.y;
}

async function flowFontPx(page: Page): Promise<number> {
  return page.locator("[data-flow]").evaluate((el) => parseFloat(getComputedStyle(el).fontSize));
}

/** Starts reading and waits until something was spoken and reading is over (Stop disabled again). */
async function readAndWait(page: Page, start: () => Promise<void>) {
  const count = (await speech(page)).spoken.length;
  await start();
  await expect.poll(async () => (await speech(page)).spoken.length).toBeGreaterThan(count);
  await readingDone(page);
}

async function readingDone(page: Page) {
  await expect.poll(() => page.getByRole("button", { name: "Stop", exact: true }).isDisabled(), { timeout: 30_000 }).toBe(true);
}

describe("text flow", () => {
  it("shows page text as paragraphs and as lines, loads pages near view, follows the page and keeps it", async () => {
    const { page, closeClean } = await reader.open();
    await openAndPaint(page, tracemonkey);

    await page.keyboard.press("Control+Digit4");
    await expect(page.locator('[data-flow="reflow"]').isVisible()).resolves.toBe(true);
    await expect.poll(() => section(page, 1).locator("p").first().textContent()).toContain("Trace-based Just-in-Time Type Specialization for Dynamic Languages");
    expect(await page.locator(".status-flags").textContent()).toContain("Reflow");
    // Hyphenated line ends are joined: the abstract's "dynami-/cally" style breaks leave no stray hyphen-space.
    expect(await section(page, 1).innerText()).not.toMatch(/\w- \w/);
    // Far pages wait until they come near.
    expect(await section(page, 12).getAttribute("data-loaded")).toBeNull();

    const scale = (await activeRecord(page))!.scale;
    expect(await flowFontPx(page)).toBe(Math.max(15, Math.round(10 + 6 * scale)));
    const flow = (await page.locator("[data-flow]").boundingBox())!;
    await page.mouse.move(flow.x + flow.width / 2, flow.y + flow.height / 2);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -100);
    await page.keyboard.up("Control");
    await expect.poll(async () => (await activeRecord(page))!.scale).toBeCloseTo(scale * 1.1, 3);
    expect(await flowFontPx(page)).toBe(Math.max(15, Math.round(10 + 6 * scale * 1.1)));

    // A jump puts the page's section 12 pixels below the top, and it stays there while text above
    // arrives: its place is taken each time a section's text comes in.
    await page.evaluate(() => {
      const flow = document.querySelector("[data-flow]")!;
      const places: number[] = ((window as any).__placesOf12 = []);
      new MutationObserver(() => {
        const twelve = flow.querySelector('.nv-flow-section[data-page="12"]');
        if (twelve?.hasAttribute("data-loaded")) places.push(twelve.getBoundingClientRect().top - flow.getBoundingClientRect().top);
      }).observe(flow, { subtree: true, attributeFilter: ["data-loaded"] });
    });
    await view(page, "goToPage(12)");
    await expect.poll(() => section(page, 12).getAttribute("data-loaded")).toBe("");
    await expect.poll(() => section(page, 11).getAttribute("data-loaded")).toBe("");
    const places: number[] = await page.evaluate(() => (window as any).__placesOf12);
    expect(places.length).toBeGreaterThan(0);
    expect(places.filter((top) => Math.abs(top - 12) >= 2)).toEqual([]);
    expect(Math.abs((await sectionTop(page, 12)) - 12)).toBeLessThan(2);

    // Scrolling reports the page under the reading line.
    await page.mouse.wheel(0, (await section(page, 12).boundingBox())!.height);
    await expect.poll(async () => (await activeRecord(page))!.currentPage).toBe(13);

    // Text mode: the lines as they are, in a fixed-width block; the page stays.
    await page.keyboard.press("Control+Digit5");
    await expect(page.locator('[data-flow="text"]').isVisible()).resolves.toBe(true);
    expect(await page.locator(".status-flags").textContent()).toContain("Text Viewer");
    const pre = section(page, 13).locator("pre");
    await pre.waitFor();
    expect((await pre.textContent())!.split("\n").length).toBeGreaterThan(40);
    expect(await pre.evaluate((el) => getComputedStyle(el).fontFamily)).toMatch(/mono/i);
    expect(await flowFontPx(page)).toBe(Math.max(13, Math.round(8 + 4 * scale * 1.1)));
    await expect.poll(() => sectionTop(page, 13)).toBeCloseTo(12, 0);
    // Right moves one section on.
    await page.keyboard.press("ArrowRight");
    await expect.poll(async () => (await activeRecord(page))!.currentPage).toBe(14);

    // And back to the pages, at the same page.
    await page.keyboard.press("Control+Digit5");
    await page.locator('[data-pane="primary"]').waitFor();
    expect((await activeRecord(page))!.currentPage).toBe(14);
    const pane = (await page.locator('[data-pane="primary"]').boundingBox())!;
    await expect.poll(async () => (await pageBox(page, 14))!.y - pane.y).toBeCloseTo(12, 0);
    await closeClean();
  });
});

describe("read aloud", () => {
  it("reads a page in order, reads to the end following the pages, pauses and stops", async () => {
    const { page, closeClean } = await openWithSpeech();
    await openAndPaint(page, tracemonkey);
    await page.keyboard.press("Control+Digit4");
    await page.getByRole("tab", { name: "View", exact: true }).click();
    await section(page, 1).locator("p").first().waitFor();
    const pageOne = flatten(await section(page, 1).innerText());

    await readAndWait(page, () => page.getByRole("button", { name: "Read Page", exact: true }).click());
    const { spoken } = await speech(page);
    expect(spoken.length).toBeGreaterThan(10);
    expect(spoken[0].text).toContain("Trace-based Just-in-Time Type Specialization");
    let at = 0;
    for (const chunk of spoken) {
      expect(chunk.text.length).toBeLessThanOrEqual(400);
      expect(chunk).toMatchObject({ voice: "test-en", lang: "en-US", rate: 1 });
      const found = pageOne.indexOf(chunk.text, at);
      expect(found, chunk.text).toBeGreaterThanOrEqual(at);
      at = found + chunk.text.length;
    }
    expect((await activeRecord(page))!.currentPage).toBe(1);

    // To the end from page 13: page 14 is shown when its turn comes.
    await view(page, "goToPage(13)");
    await section(page, 13).locator("p").first().waitFor();
    const before = (await speech(page)).spoken.length;
    await readAndWait(page, () => page.keyboard.press("Control+Shift+KeyB"));
    const lastChunks = (await speech(page)).spoken.slice(before).map((s) => s.text);
    expect(lastChunks.some((t) => t.includes("LuaJIT roadmap 2008"))).toBe(true);
    const last = pdfinfoPages(tracemonkey);
    expect((await activeRecord(page))!.currentPage).toBe(last);
    await expect.poll(async () => Math.abs((await sectionTop(page, last)) - 12)).toBeLessThan(2);

    // An engine that takes its time: pause, resume, stop.
    await setEnd(page, null);
    await view(page, "goToPage(2)");
    await page.keyboard.press("Control+Shift+KeyV");
    await expect.poll(async () => (await speech(page)).calls.at(-1)).toBe("speak");
    await expect.poll(() => page.locator(".status-flags").textContent()).toContain("Reading page 2");
    await page.keyboard.press("Control+Shift+KeyC");
    await expect.poll(() => page.getByRole("button", { name: "Resume", exact: true }).getAttribute("aria-pressed")).toBe("true");
    await page.keyboard.press("Control+Shift+KeyC");
    await page.getByRole("button", { name: "Pause", exact: true }).waitFor();
    await page.keyboard.press("Control+Shift+KeyE");
    await readingDone(page);
    expect(await page.locator(".status-text").textContent()).not.toContain("Reading page");
    const calls = (await speech(page)).calls;
    expect(calls.slice(-4)).toEqual(["speak", "pause", "resume", "cancel"]);

    // A chosen voice and speed go with the next utterance.
    await setEnd(page, 5);
    await page.getByRole("combobox", { name: "Voice", exact: true }).selectOption("test-vi");
    await page.getByRole("slider", { name: "Speed", exact: true }).fill("1.5");
    expect(await page.locator(".nv-read-rate output").textContent()).toBe("1.5×");
    // Nothing reached the engine between the stop and this next reading.
    await page.evaluate(() => (window as any).__speech.calls.push("next reading"));
    await readAndWait(page, () => page.getByRole("button", { name: "Read Page", exact: true }).click());
    expect((await speech(page)).calls.slice(calls.length, calls.length + 1)).toEqual(["next reading"]);
    expect((await speech(page)).spoken.at(-1)).toMatchObject({ voice: "test-vi", lang: "vi-VN", rate: 1.5 });
    await closeClean();
  });

  it("says when there is nothing to read, but not when a later page has text", async () => {
    const { page, closeClean } = await openWithSpeech();
    await openAndPaint(page, scanned);
    await page.getByRole("tab", { name: "View", exact: true }).click();
    await page.keyboard.press("Control+Shift+KeyV");
    await page.getByRole("status").filter({ hasText: "This page has no text to read (it may be a scan)." }).waitFor();
    await page.keyboard.press("Control+Digit4");
    await section(page, 1).getByText("This page has no text layer (it may be a scanned image).").waitFor();

    // A blank first page followed by a page with text.
    const pdf = await PDFDocument.create();
    pdf.addPage([300, 300]);
    const font = await pdf.embedFont(StandardFonts.Helvetica);
    pdf.addPage([300, 300]).drawText("Second page speaks.", { x: 20, y: 200, size: 12, font });
    const mixed = join(fixtures, "blank-then-text.pdf");
    await writeFile(mixed, await pdf.save());
    await emitOpenedFile(page, mixed);
    await documentTab(page, mixed).waitFor();
    await expect.poll(async () => (await activeRecord(page))?.name).toBe("blank-then-text.pdf");
    const noTextSaid = async () => (await toastsSeen(page)).filter((text) => text.includes("no text to read")).length;
    const saidBefore = await noTextSaid();
    await page.keyboard.press("Control+Shift+KeyB");
    await expect.poll(async () => (await speech(page)).spoken.map((s) => s.text)).toEqual(["Second page speaks."]);
    // The reading is over, so whatever it had to say has been shown.
    await readingDone(page);
    expect(await noTextSaid()).toBe(saidBefore);
    expect((await activeRecord(page))!.currentPage).toBe(2);

    // Closing the tab being read stops the reading.
    await setEnd(page, null);
    await view(page, "goToPage(1)");
    await page.keyboard.press("Control+Shift+KeyB");
    await expect.poll(async () => (await speech(page)).calls.at(-1)).toBe("speak");
    await page.keyboard.press("Control+KeyW");
    await expect.poll(async () => (await activeRecord(page))?.name).toBe("pdfbox-ccitt4-cib-test.pdf");
    await readingDone(page);
    expect((await speech(page)).calls.at(-1)).toBe("cancel");
    await closeClean();
  });
});
