// The NotoSans pair, loaded through an injectable source so Node tests can read them from disk.
export interface FontFiles {
  regular: Uint8Array;
  bold: Uint8Array;
}

export type FontSource = () => Promise<FontFiles>;

let cached: Promise<FontFiles> | undefined;

async function fetchFont(path: string): Promise<Uint8Array> {
  const response = await fetch(path);
  if (!response.ok) throw new Error(`Cannot load ${path}`);
  return new Uint8Array(await response.arrayBuffer());
}

/** The app's fonts, served from the assets folder; fetched once per run. */
export const assetFonts: FontSource = () => {
  cached ??= Promise.all([fetchFont("/fonts/NotoSans-Regular.ttf"), fetchFont("/fonts/NotoSans-Bold.ttf")]).then(
    ([regular, bold]) => ({ regular, bold }),
    (error: unknown) => {
      cached = undefined;
      throw error;
    },
  );
  return cached;
};
