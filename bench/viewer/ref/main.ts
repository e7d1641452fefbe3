// The reference: pdf.js's own viewer on the app's engine set-up (same worker, data files and
// load options, through the app's loadEngineDocument), fed the same bytes over the same transport.
import "pdfjs-dist/web/pdf_viewer.css";
import { loadEngineDocument, pdfjs } from "../../../ui/document/pdfEngine";

// pdf_viewer.mjs reads the engine from this global when it is evaluated.
(globalThis as any).pdfjsLib = pdfjs;
const { PDFViewer, EventBus, PDFLinkService } = await import("pdfjs-dist/web/pdf_viewer.mjs");

const params = new URLSearchParams(location.search);
const container = document.getElementById("viewerContainer") as HTMLDivElement;
// Same outer box as the app's scroll pane, passed in by the benchmark.
Object.assign(container.style, {
  position: "absolute",
  overflow: "auto",
  left: `${params.get("x") ?? 0}px`,
  top: `${params.get("y") ?? 0}px`,
  width: `${params.get("w") ?? 800}px`,
  height: `${params.get("h") ?? 600}px`,
});

const bench = ((window as any).__bench ??= { painted: {} });
const eventBus = new EventBus();
const linkService = new PDFLinkService({ eventBus });
const viewer = new PDFViewer({
  container,
  viewer: document.getElementById("viewer") as HTMLDivElement,
  eventBus,
  linkService,
  textLayerMode: 1,
  annotationMode: pdfjs.AnnotationMode.ENABLE_FORMS,
});
linkService.setViewer(viewer);
eventBus.on("pagesinit", () => {
  viewer.currentScaleValue = "page-width";
});
eventBus.on("pagerendered", (e: { pageNumber: number; isDetailView?: boolean; error?: unknown }) => {
  if (e.isDetailView || e.error) return;
  (bench.painted[e.pageNumber] ??= []).push(performance.now());
});
eventBus.on("pagesloaded", () => {
  bench.pagesLoaded = true;
});

async function command(name: string, args: object): Promise<Response> {
  const response = await fetch(`${location.origin}/ipc/${encodeURIComponent(name)}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  if (!response.ok) throw new Error(await response.text());
  return response;
}

const [path] = (await (await command("take_opened_files", {})).json()) as string[];
const bytes = new Uint8Array(await (await command("read_opened_file", { path })).arrayBuffer());
const doc = await loadEngineDocument(bytes);
viewer.setDocument(doc);
linkService.setDocument(doc);
(window as any).__ref = { viewer, eventBus, doc };
