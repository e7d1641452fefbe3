// The real annotation writer for tests of the document core's saving.
export async function useRealItemsWriter(): Promise<void> {
  const { installItemsWriter } = await import("../annotations/installWriter");
  installItemsWriter();
}

export async function writeItems(...args: Parameters<typeof import("../annotations/writer").writeAnnotationItems>): Promise<Uint8Array> {
  const { writeAnnotationItems } = await import("../annotations/writer");
  return writeAnnotationItems(...args);
}
