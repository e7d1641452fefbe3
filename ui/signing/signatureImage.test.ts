// Signature pictures: sizes read before decoding, the 40-megapixel cap, white made transparent,
// trimming with its margin, and the saved list's limits when storage fills up.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { checkPictureSize, fitScale, inkBox, pictureSize, strokeWidth, whiteToTransparent } from "./signatureImage";
import { getSavedSignatures, rememberSignature, forgetSignature, reloadSavedSignatures, SAVED_SIGNATURES_KEY } from "./savedSignatures";

function png(width: number, height: number): Uint8Array {
  const b = new Uint8Array(33);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(b.buffer).setUint32(16, width);
  new DataView(b.buffer).setUint32(20, height);
  return b;
}

function jpeg(width: number, height: number): Uint8Array {
  // SOI, an APP0 segment, then SOF0 with the size.
  return new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc0, 0, 11, 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 1, 0, 0, 0]);
}

describe("picture checks", () => {
  it.each([
    [png(1200, 300), { width: 1200, height: 300 }],
    [jpeg(640, 480), { width: 640, height: 480 }],
    [new Uint8Array([1, 2, 3]), null],
  ])("reads the size from the header", (bytes, size) => {
    expect(pictureSize(bytes)).toEqual(size);
  });

  it("refuses more than 40 megapixels before any decoding", () => {
    expect(() => checkPictureSize(png(8000, 5000))).not.toThrow();
    expect(() => checkPictureSize(png(8000, 5001))).toThrow("IMAGE_TOO_LARGE");
    expect(() => checkPictureSize(jpeg(65535, 65535))).toThrow("IMAGE_TOO_LARGE");
    expect(() => checkPictureSize(new Uint8Array(10))).toThrow("IMAGE_UNREADABLE");
  });

  it("makes white transparent and fades light grey in proportion", () => {
    const px = new Uint8ClampedArray([255, 255, 255, 255, 226, 226, 226, 255, 203, 203, 203, 255, 181, 181, 181, 255, 180, 180, 180, 255, 20, 30, 90, 255]);
    whiteToTransparent(px);
    expect([px[3], px[7], px[11], px[15], px[19], px[23]]).toEqual([0, 0, 125, 249, 255, 255]);
  });

  it("trims to the ink plus 6 pixels, kept on the canvas; a single dot gives 13 × 13", () => {
    const w = 40;
    const h = 30;
    const px = new Uint8ClampedArray(w * h * 4);
    expect(inkBox(px, w, h)).toBeNull();
    px[(10 * w + 20) * 4 + 3] = 255;
    expect(inkBox(px, w, h)).toEqual({ x: 14, y: 4, width: 13, height: 13 });
    px[(1 * w + 1) * 4 + 3] = 11;
    expect(inkBox(px, w, h)).toEqual({ x: 0, y: 0, width: 27, height: 17 });
  });

  it("scales stored copies down to 1200 × 300 and draws pen pressure", () => {
    expect(fitScale(2400, 300, { width: 1200, height: 300 })).toBe(0.5);
    expect(fitScale(600, 900, { width: 1200, height: 300 })).toBeCloseTo(1 / 3);
    expect(fitScale(100, 50, { width: 1200, height: 300 })).toBe(1);
    expect(strokeWidth("pen", 0.5)).toBeCloseTo(2.8);
    expect(strokeWidth("mouse", 0.5)).toBe(3);
  });
});

describe("saved signatures", () => {
  const picture = (n: number) => ({ dataUrl: `data:image/png;base64,${"A".repeat(n)}${n}`, aspect: 3 });
  beforeEach(() => {
    const items = new Map<string, string>();
    vi.stubGlobal("localStorage", {
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
      removeItem: (k: string) => void items.delete(k),
      clear: () => items.clear(),
    });
    reloadSavedSignatures();
  });

  it("keeps six, newest first, without twins", () => {
    for (let i = 1; i <= 7; i++) rememberSignature(picture(i));
    expect(getSavedSignatures().map((p) => p.dataUrl)).toEqual([7, 6, 5, 4, 3, 2].map((i) => picture(i).dataUrl));
    rememberSignature(picture(4));
    expect(getSavedSignatures().map((p) => p.dataUrl)[0]).toBe(picture(4).dataUrl);
    expect(getSavedSignatures()).toHaveLength(6);
    forgetSignature(picture(4).dataUrl);
    expect(JSON.parse(localStorage.getItem(SAVED_SIGNATURES_KEY)!)).toHaveLength(5);
  });

  it("drops the oldest when storage is full, and says so", () => {
    const quota = 3000;
    const storage = {
      setItem(key: string, value: string) {
        if (value.length > quota) throw new DOMException("full", "QuotaExceededError");
        localStorage.setItem(key, value);
      },
    };
    expect(rememberSignature(picture(1000), storage)).toBe("stored");
    expect(rememberSignature(picture(1001), storage)).toBe("stored");
    expect(rememberSignature(picture(1002), storage)).toBe("droppedOldest");
    const kept = JSON.parse(localStorage.getItem(SAVED_SIGNATURES_KEY)!) as { dataUrl: string }[];
    expect(kept.map((p) => p.dataUrl)).toEqual([picture(1002).dataUrl, picture(1001).dataUrl]);
    expect(rememberSignature(picture(5000), storage)).toBe("notStored");
  });
});
