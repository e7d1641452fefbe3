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

let reader: Reader;
beforeAll(async () => {
  reader = await startReader();
});
afterAll(() => reader?.close());

const tracemonkey = corpusFile("pdfjs-tracemonkey.pdf");
const pdfOnly = "Only PDF files can be opened";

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
    // The .txt beside a PDF is passed over silently.
    expect(await page.locator(".toast").allTextContents()).not.toContain(pdfOnly);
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
