import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  corpusFile,
  cspViolations,
  documentTab,
  documentTabs,
  emitOpenedFile,
  startReader,
  tabState,
  toastsSeen,
  waitForInk,
  type Reader,
} from "./reader";

const tracemonkey = corpusFile("pdfjs-tracemonkey.pdf");
const pdfOnly = "Only PDF files can be opened";

interface Locked {
  readonly path: string;
  readonly name: string;
  readonly password: string;
}

let reader: Reader;
let folder: string;
let alpha: Locked;
let beta: Locked;
beforeAll(async () => {
  // Two protected copies of one book, each with its own password.
  folder = mkdtempSync(join(tmpdir(), "nivra-flow-locked-"));
  const lock = (name: string, password: string): Locked => {
    const path = join(folder, name);
    execFileSync("qpdf", ["--encrypt", password, `${password}-owner`, "256", "--", tracemonkey, path]);
    return { path, name, password };
  };
  alpha = lock("alpha.pdf", "alpha-secret");
  beta = lock("beta.pdf", "beta-secret");
  reader = await startReader();
});
afterAll(async () => {
  await reader?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

/** The password prompt and what it shows. */
function prompt(page: Page) {
  const dialog = page.getByRole("dialog", { name: "Password required" });
  return {
    dialog,
    input: dialog.getByLabel("Password", { exact: true }),
    wrong: dialog.getByRole("alert"),
    asks: (file: Locked) => dialog.getByText(`“${file.name}” is protected.`, { exact: false }),
  };
}

/** A file's busy "Opening …" message. */
const busy = (page: Page, file: Locked) => page.locator(".toast-busy").filter({ hasText: `Opening ${file.name}` });

describe("opening documents", () => {
  it("shows the welcome screen under the host's CSP, which really refuses inline script", async () => {
    const { page, problems } = await reader.open({ plainBrowser: true });
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    await expect.poll(() => page.getByRole("button", { name: "Open File…" }).first().isVisible()).toBe(true);
    expect(await page.title()).toBe("Nivra PDF Reader");
    expect(problems).toEqual([]);
    expect(await cspViolations(page)).toEqual([]);

    // The clean run above means something only if the policy is in force.
    // An allowed inline script runs inside append(), so its flag is read right after.
    const inlineRan = await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.head.append(script);
      return (window as any).__inlineRan === true;
    });
    expect(inlineRan).toBe(false);
    await expect.poll(() => cspViolations(page)).toEqual([expect.stringMatching(/^script-src/)]);
    await page.close();
  });

  it("opens only the PDF of the start-up list, paints page 1 and titles the window; a lone .txt is refused", async () => {
    const { page, closeClean } = await reader.open({ startUp: [tracemonkey, "/home/lan/notes.txt"] });
    await documentTabs(page).first().waitFor();
    await waitForInk(page, 1);
    expect(await tabState(page)).toEqual({ tabs: [tracemonkey], active: tracemonkey });
    // The .txt beside a PDF is passed over silently (the list is taken in at once, before any paint).
    expect((await toastsSeen(page)).filter((text) => text.includes(pdfOnly))).toEqual([]);
    await expect
      .poll(() => reader.calls.filter((c) => c.command === "plugin:window|set_title").map((c) => c.args))
      .toContainEqual({ title: "pdfjs-tracemonkey.pdf - Nivra PDF Reader" });
    expect(reader.calls.filter((c) => c.command === "read_opened_file").map((c) => c.args)).toEqual([
      { path: tracemonkey },
    ]);

    await emitOpenedFile(page, "/home/lan/notes.txt");
    await page.getByRole("alert").filter({ hasText: pdfOnly }).waitFor();
    expect((await tabState(page)).tabs).toEqual([tracemonkey]);
    await closeClean();
  });

  it("asks for the password of an encrypted file: a wrong one is refused in a fresh form, the right one opens", async () => {
    const file = corpusFile("pdfbox-PasswordSample-256bit.pdf");
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    await emitOpenedFile(page, file);
    const dialog = page.getByRole("dialog", { name: "Password required" });
    const input = dialog.getByLabel("Password", { exact: true });
    await dialog.waitFor();
    expect(await dialog.getByRole("alert").count()).toBe(0);

    await input.fill("owner-not");
    await input.press("Enter");
    await dialog.getByRole("alert").filter({ hasText: "The password is incorrect. Try again." }).waitFor();
    expect(await input.inputValue()).toBe("");
    expect(await dialog.getByRole("button", { name: "Open" }).isDisabled()).toBe(true);
    expect(await documentTabs(page).count()).toBe(0);

    await input.fill("user");
    await dialog.getByRole("button", { name: "Open" }).click();
    await documentTab(page, file).waitFor();
    await dialog.waitFor({ state: "detached" });
    await waitForInk(page, 1);
    await closeClean();
  });

  it("two protected files handed over at once ask one after the other, the waiting one still busy; both open, and open again", async () => {
    const { page, closeClean } = await reader.open({ startUp: [alpha.path, beta.path] });
    const { dialog, input, wrong, asks } = prompt(page);
    await dialog.waitFor();
    const first = (await asks(alpha).count()) > 0 ? alpha : beta;
    const second = first === alpha ? beta : alpha;

    // The second file waits its turn with its busy message up: a prompt takes away only its own file's.
    await busy(page, second).waitFor();
    expect([await asks(first).count(), await busy(page, first).count()]).toEqual([1, 0]);
    // A wrong password asks the same file again; the other one still waits, still busy.
    await input.fill("not-it");
    await input.press("Enter");
    await wrong.waitFor();
    expect([await asks(first).count(), await busy(page, second).count()]).toEqual([1, 1]);

    // The right password opens the first file; only then is the second asked for.
    await input.fill(first.password);
    await input.press("Enter");
    await documentTab(page, first.path).waitFor();
    await asks(second).waitFor();
    expect([await wrong.count(), await input.inputValue(), await busy(page, second).count()]).toEqual([0, "", 0]);
    await input.fill(second.password);
    await input.press("Enter");
    await documentTab(page, second.path).waitFor();
    await dialog.waitFor({ state: "detached" });
    expect((await tabState(page)).tabs).toEqual([first.path, second.path]);

    // Neither path was left half open: the first, closed, opens again.
    await documentTab(page, first.path).getByRole("button", { name: "Close tab" }).click();
    await documentTab(page, first.path).waitFor({ state: "detached" });
    await emitOpenedFile(page, first.path);
    await asks(first).waitFor();
    await input.fill(first.password);
    await input.press("Enter");
    await documentTab(page, first.path).waitFor();
    await waitForInk(page, 1);
    await closeClean();
  });

  it("keeps the password being typed while the frame redraws: another file opening, a drag passing over", async () => {
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    const { dialog, input, asks } = prompt(page);
    await emitOpenedFile(page, alpha.path);
    await asks(alpha).waitFor();
    const typed = alpha.password.slice(0, 5);
    await input.pressSequentially(typed);

    // A plain file finishes opening behind the prompt: the frame now shows a document.
    await emitOpenedFile(page, tracemonkey);
    await documentTab(page, tracemonkey).waitFor();
    expect(await input.inputValue()).toBe(typed);

    // A file dragged over the window and away again.
    const files = await page.evaluateHandle(() => {
      const data = new DataTransfer();
      data.items.add(new File(["%PDF-1.7"], "dragged.pdf", { type: "application/pdf" }));
      return data;
    });
    const overlay = page.locator(".drop-overlay");
    await page.locator(".shell").dispatchEvent("dragover", { dataTransfer: files });
    await overlay.waitFor();
    expect(await input.inputValue()).toBe(typed);
    await page.locator(".shell").dispatchEvent("dragleave", { dataTransfer: files });
    await overlay.waitFor({ state: "detached" });
    expect(await input.inputValue()).toBe(typed);

    await input.pressSequentially(alpha.password.slice(5));
    await input.press("Enter");
    await documentTab(page, alpha.path).waitFor();
    await dialog.waitFor({ state: "detached" });
    expect((await tabState(page)).tabs).toEqual([tracemonkey, alpha.path]);
    await closeClean();
  });

  it("cancelling the password prompt leaves no tab and no message", async () => {
    const file = corpusFile("qpdf-enc-R3,V2,U=view,O=master.pdf");
    const { page, closeClean } = await reader.open();
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    const dialog = page.getByRole("dialog", { name: "Password required" });
    for (const round of [1, 2]) {
      await emitOpenedFile(page, file);
      // The second prompt comes only once the cancelled opening has ended: whatever it left is there.
      await dialog.waitFor();
      expect([round, await documentTabs(page).count()]).toEqual([round, 0]);
      expect((await toastsSeen(page)).filter((text) => !text.startsWith("Opening"))).toEqual([]);
      await dialog.getByRole("button", { name: "Cancel" }).last().click();
      await dialog.waitFor({ state: "detached" });
    }
    await page.getByRole("heading", { name: "Nivra PDF Reader" }).waitFor();
    await closeClean();
  });
});
