import { describe, expect, it } from "vitest";
import { encodeHeaderText, printPageHeaders, readAnswer, toArrayBuffer } from "./hostWire";
import { bytes, failure, json } from "../testing/fakeHost";

describe("encodeHeaderText", () => {
  it.each([
    ["báo cáo.pdf", "b%C3%A1o%20c%C3%A1o.pdf"],
    ["C:\\Tài liệu\\Đơn.pdf", "C%3A%5CT%C3%A0i%20li%E1%BB%87u%5C%C4%90%C6%A1n.pdf"],
    ["/home/lan/it's (1)!*.pdf", "%2Fhome%2Flan%2Fit%27s%20%281%29%21%2A.pdf"],
    ["a+b&c=d#e?f%g", "a%2Bb%26c%3Dd%23e%3Ff%25g"],
    ["Az09-._~", "Az09-._~"],
    ["📄", "%F0%9F%93%84"],
  ])("%s", (text, encoded) => {
    expect(encodeHeaderText(text)).toBe(encoded);
    expect(decodeURIComponent(encoded)).toBe(text);
  });
});

describe("printPageHeaders", () => {
  it.each([
    [{ x: 0, y: 0, w: 595, h: 842 }, "0,0,595,842"],
    [{ x: 10.5, y: -0.4, w: 99.49, h: 200.5 }, "11,0,99,201"],
    [{ x: -10.6, y: 2.5000001, w: 0.4999, h: 1e3 }, "-11,3,0,1000"],
  ])("dest %o → %s", (dest, text) => {
    expect(printPageHeaders(42, 1240, 1754, dest)).toEqual({
      "x-job": "42",
      "x-width": "1240",
      "x-height": "1754",
      "x-dest": text,
    });
  });
});

describe("toArrayBuffer", () => {
  it("copies only the viewed bytes of a typed view into a buffer of its own", () => {
    const whole = new Uint8Array([1, 2, 3, 4, 5, 6]);
    const copy = toArrayBuffer(whole.subarray(2, 5));
    expect([...new Uint8Array(copy)]).toEqual([3, 4, 5]);
    whole[2] = 99;
    expect(new Uint8Array(copy)[0]).toBe(3);
  });
});

describe("readAnswer", () => {
  it.each([
    ["a JSON value", json({ a: [1, "x"] }), { a: [1, "x"] }],
    ["JSON null", json(null), null],
    ["an empty JSON body", new Response("", { headers: { "Content-Type": "application/json" } }), null],
  ])("decodes %s", async (_, response, value) => {
    expect(await readAnswer(response)).toEqual(value);
  });

  it("hands raw answers on as bytes", async () => {
    const value = await readAnswer(bytes(new Uint8Array([37, 80, 68, 70])));
    expect(value).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(value as ArrayBuffer)]).toEqual([37, 80, 68, 70]);
  });

  it.each([
    [400, "chỉ ghi được tệp đang mở"],
    [403, "Command plugin:shell|open not allowed by ACL"],
    [404, "Command nope not found"],
  ])("rejects a %i answer with its text unchanged", async (status, text) => {
    await expect(readAnswer(failure(text, status))).rejects.toThrow(new Error(text));
  });
});
