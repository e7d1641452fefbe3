// The shared corpus of real PDF files sits beside the checkout.
import { fileURLToPath } from "node:url";

export const corpusDir = process.env.NIVRA_CORPUS ?? fileURLToPath(new URL("../../../shared/corpus", import.meta.url));
