// The real annotation writer for tests of the document core's saving.
export async function useRealItemsWriter(): Promise<void> {
  const { installItemsWriter } = await import("../annotations/installWriter");
  installItemsWriter();
}

export async function writeItems(...args: Parameters<typeof import("../annotations/writer").writeAnnotationItems>): Promise<Uint8Array> {
  const { writeAnnotationItems } = await import("../annotations/writer");
  return writeAnnotationItems(...args);
}

export type FileAnnotationEdit = Parameters<typeof import("../annotations/writer/fileEdit").editFileAnnotationBytes>[3];

/** The annotations feature's change to an annotation already in the file, for tests of other layers. */
export async function editFileAnnotation(...args: Parameters<typeof import("../annotations/writer/fileEdit").editFileAnnotationBytes>): Promise<Uint8Array> {
  const { editFileAnnotationBytes } = await import("../annotations/writer/fileEdit");
  return editFileAnnotationBytes(...args);
}
