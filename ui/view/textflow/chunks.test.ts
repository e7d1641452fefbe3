import { describe, expect, it } from "vitest";
import { chunksOf } from "./chunks";
import { chooseVoice, textLanguage, type VoiceLike } from "./voiceChoice";

const words = (n: number, word = "word") => Array.from({ length: n }, () => word).join(" ");
const sentence = (length: number, end = ".") => `${"x".repeat(length - 1)}${end}`;

describe("chunks", () => {
  it.each<[string, string, number[]]>([
    ["280 characters stay whole", "a".repeat(280), [280]],
    ["sentences pack up to 280", [sentence(100), sentence(100), sentence(100)].join(" "), [201, 100]],
    ["every sentence mark counts", [sentence(150, "!"), sentence(150, "?"), sentence(150, ";"), sentence(150, ":")].join(" "), [150, 150, 150, 150]],
    ["a long sentence under 400 stays whole", `${sentence(390)} ${sentence(10)}`, [390, 10]],
    ["900 characters without punctuation: pieces up to 280", words(180, "abcd").slice(0, 900), [279, 279, 279, 59]],
    ["a word longer than a piece is cut", "y".repeat(700), [280, 280, 140]],
  ])("%s", (_name, paragraph, lengths) => {
    const chunks = chunksOf(paragraph);
    expect(chunks.map((c) => c.length)).toEqual(lengths);
    expect(chunks.join("").replace(/\s/g, "")).toBe(paragraph.replace(/\s/g, ""));
  });

  it("does not split after a mark without white space", () => {
    const text = `${"a".repeat(200)}.b ${"c".repeat(100)}`;
    expect(chunksOf(text)).toEqual([text]);
  });
});

describe("voice choice", () => {
  const voice = (voiceURI: string, lang: string, localService = true, isDefault = false): VoiceLike => ({
    name: voiceURI,
    lang,
    voiceURI,
    localService,
    default: isDefault,
  });
  const voices = [voice("en-remote", "en-GB", false), voice("en-local", "en-US", true, true), voice("vi-remote", "vi-VN", false)];

  it.each<[string, readonly VoiceLike[], string, string, string | null]>([
    ["Vietnamese text gets a Vietnamese voice", voices, "auto", "Xin chào, tôi là người Việt.", "vi-remote"],
    ["upper-case Vietnamese letters count", voices, "auto", "ĐỌC TO", "vi-remote"],
    ["decomposed letters count", voices, "auto", "Tie\u0302\u0301ng", "vi-remote"],
    ["shared accents do not make Vietnamese", voices, "auto", "Café à Paris", "en-local"],
    ["a local voice wins", voices, "auto", "Hello", "en-local"],
    ["no Vietnamese voice: the default", [voice("en-local", "en-US", true, true)], "auto", "Việt", "en-local"],
    ["a chosen voice by its URI", voices, "vi-remote", "Hello", "vi-remote"],
    ["a chosen voice that went away: none", voices, "gone", "Hello", null],
    ["a voice without a URI is chosen by its name", [voice("", "en-US", false, true), { ...voice("", "en-US"), name: "slt" }], "slt", "Hello", "slt"],
  ])("%s", (_name, list, setting, text, expected) => {
    expect(chooseVoice(list, setting, text)?.name ?? null).toBe(expected);
  });

  it("tells the language", () => {
    expect(textLanguage("Nguyễn")).toBe("vi");
    expect(textLanguage("naïve résumé")).toBe("en");
  });
});
