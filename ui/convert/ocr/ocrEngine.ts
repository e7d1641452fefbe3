// The OCR engine: a tesseract.js worker with an LSTM-only core, its script, cores and gzipped
// language data all served by the app under /ocr/. Nothing is cached between runs.
import type Tesseract from "tesseract.js";
import type { RecognizedBlock } from "./placeWords";

export type OcrLanguage = "vie+eng" | "eng" | "vie";

export interface EngineProgress {
  readonly status: string;
  readonly progress: number;
}

export interface Recognizer {
  /** One page picture (any format the engine reads; PGM is the cheapest to make) and its resolution. */
  recognize(picture: Uint8Array, dpi: number): Promise<RecognizedBlock[]>;
  terminate(): Promise<void>;
}

export interface EnginePaths {
  readonly workerPath?: string;
  readonly corePath: string;
  readonly langPath: string;
}

export const appEnginePaths: EnginePaths = {
  workerPath: "/ocr/worker.min.js",
  corePath: "/ocr/core/",
  langPath: "/ocr/lang",
};

/** The engine's stage of recognizing a picture, as opposed to loading. */
export const RECOGNIZING = "recognizing text";

export async function createRecognizer(
  language: OcrLanguage,
  onProgress: (progress: EngineProgress) => void = () => undefined,
  paths: EnginePaths = appEnginePaths,
): Promise<Recognizer> {
  const { createWorker, OEM, PSM } = await import("tesseract.js");
  const worker = await createWorker(language.split("+"), OEM.LSTM_ONLY, {
    ...paths,
    // A worker made from a blob address would escape the app's own origin and its policy.
    workerBlobURL: false,
    gzip: true,
    cacheMethod: "none",
    logger: (m: { status: string; progress: number }) => onProgress({ status: m.status, progress: m.progress }),
  });
  // Whole-page layout analysis, as the tesseract command does; the library's default reads a
  // page as one block, which runs the lines of side-by-side columns together.
  // Its notes (the resolution it guessed, diacritics it found) would land in the page's console.
  await worker.setParameters({ tessedit_pageseg_mode: PSM.AUTO, debug_file: "/dev/null" });
  return {
    async recognize(picture, dpi) {
      // The engine reads raw picture bytes in the browser and in Node alike; its types say Buffer.
      const options = { user_defined_dpi: String(Math.round(dpi)) } as Partial<Tesseract.RecognizeOptions>;
      const result = await worker.recognize(picture as unknown as Buffer, options, { blocks: true, text: false });
      return (result.data.blocks ?? []) as RecognizedBlock[];
    },
    async terminate() {
      await worker.terminate();
    },
  };
}
