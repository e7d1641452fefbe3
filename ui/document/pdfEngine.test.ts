// Which web engines get the worker's pictures as bitmaps and which draw the pixels themselves.
import { describe, expect, it } from "vitest";
import { usesWorkerBitmaps } from "./pdfEngine";

describe("usesWorkerBitmaps", () => {
  it.each([
    ["WebKitGTK (the app)", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15", false],
    ["Safari", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15", false],
    ["Chromium (flows)", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36", true],
    ["Edge WebView2", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0.0.0 Safari/537.36 Edg/140.0.0.0", true],
    ["Firefox", "Mozilla/5.0 (X11; Linux x86_64; rv:140.0) Gecko/20100101 Firefox/140.0", true],
    ["no browser", "", true],
  ])("%s", (_name, userAgent, expected) => {
    expect(usesWorkerBitmaps(userAgent)).toBe(expected);
  });
});
