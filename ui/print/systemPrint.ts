// The system print dialog: pages rendered to pictures in a hidden frame that the browser (or
// the host's web view, through GTK's print dialog) prints, one picture per sheet.
import type { EngineDocument } from "../document/pdfEngine";
import { measurePage, renderPart } from "./printRender";

export interface SystemPrintOptions {
  readonly quality: number;
  readonly actualSize: boolean;
  readonly viewRotation: number;
  cancelled(): boolean;
  /** Runs once the pictures are ready, just before the system dialog opens. */
  beforeDialog?(): Promise<void>;
}

/** True once the pages were handed to the system dialog; false when cancelled first. */
export async function printWithSystemDialog(doc: EngineDocument, pages: readonly number[], o: SystemPrintOptions): Promise<boolean> {
  const urls: string[] = [];
  const sizes: { width: number; height: number }[] = [];
  try {
    for (const page of pages) {
      if (o.cancelled()) return false;
      const size = await measurePage(doc, page, o.viewRotation);
      const k = o.quality / 72;
      const rotation = (size.rotation + o.viewRotation) % 360;
      const width = Math.max(1, Math.round(size.width * k));
      const height = Math.max(1, Math.round(size.height * k));
      const canvas = await renderPart(doc, page, { k, cropX: 0, cropY: 0, width, height, dest: { x: 0, y: 0, w: width, h: height } }, rotation, true, o);
      if (!canvas) return false;
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
      canvas.width = 0;
      if (!blob) throw new Error("NO_IMAGE");
      urls.push(URL.createObjectURL(blob));
      sizes.push({ width: size.width, height: size.height });
    }
    const frame = document.createElement("iframe");
    frame.style.cssText = "position:fixed;width:0;height:0;border:0;visibility:hidden";
    document.body.appendChild(frame);
    const d = frame.contentDocument!;
    const style = d.createElement("style");
    style.textContent =
      "@page{margin:0}html,body{margin:0}div{width:100vw;height:100vh;display:flex;align-items:center;justify-content:center;break-after:page;overflow:hidden}" +
      "img.fit{max-width:100%;max-height:100%;object-fit:contain}";
    d.head.appendChild(style);
    await Promise.all(
      urls.map((url, i) => {
        const sheet = d.createElement("div");
        const img = d.createElement("img");
        if (o.actualSize) {
          img.style.width = `${sizes[i].width}pt`;
          img.style.height = `${sizes[i].height}pt`;
        } else img.className = "fit";
        sheet.appendChild(img);
        d.body.appendChild(sheet);
        return new Promise<void>((resolve) => {
          img.onload = img.onerror = () => resolve();
          img.src = url;
        });
      }),
    );
    await o.beforeDialog?.();
    frame.contentWindow!.print();
    // print() returns when the dialog closes; the pictures are no longer needed then.
    frame.remove();
    return true;
  } finally {
    for (const url of urls) URL.revokeObjectURL(url);
  }
}
