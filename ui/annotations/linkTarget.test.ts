import { describe, expect, it } from "vitest";
import { normaliseAddress } from "./linkTarget";

describe("link addresses", () => {
  it.each([
    ["  https://example.com/a b ", "https://example.com/a b"],
    ["HTTP://x", "HTTP://x"],
    ["mailto:lan@example.vn", "mailto:lan@example.vn"],
    ["ftp:files", "ftp:files"],
    ["lan@example.vn", "mailto:lan@example.vn"],
    ["example.com", "https://example.com"],
    ["sub.example.com:8080/path/x?y=1", "https://sub.example.com:8080/path/x?y=1"],
    ["", null],
    ["   ", null],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["localhost", null],
    ["a@b", null],
    ["two words.com", null],
    ["example.com/has space", null],
  ])("%j → %j", (input, expected) => {
    expect(normaliseAddress(input)).toBe(expected);
  });
});
