// The OCR engine: a tesseract.js worker with an LSTM-only core, its script, cores and gzipped
// language data all served by the app under /ocr/. Nothing is cached between runs.
import type { RecognizedBlock } from "./placeWords";

export type OcrLanguage = "vie+eng" | "eng" | "vie";

export interface EngineProgress {
  readonly status: string;
  readonly progress: number;
}

export interface Recognizer {
  /** One page picture (any format the engine reads; PGM is the cheapest to make). */
  recognize(picture: Uint8Array): Promise<RecognizedBlock[]>;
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
  await worker.setParameters({ tessedit_pageseg_mode: PSM.AUTO });
  return {
    async recognize(picture) {
      // The engine reads raw picture bytes in the browser and in Node alike; its types say Buffer.
      const result = await worker.recognize(picture as unknown as Buffer, {}, { blocks: true, text: false });
      return (result.data.blocks ?? []) as RecognizedBlock[];
    },
    async terminate() {
      await worker.terminate();
    },
  };
}
