// The one road to the host. Every host command, window-shell operation and
// host event goes through this module; outside the host it degrades to what a
// plain browser can do.
import {
  encodeHeaderText,
  printPageHeaders,
  readAnswer,
  toArrayBuffer,
  type DestRect,
} from "./hostWire";

export type { DestRect } from "./hostWire";

/** The object the host injects before any page script runs. */
export interface NivraHost {
  readonly ipc: string;
  readonly version: string;
  emit(event: string, payload: unknown): void;
  on(event: string, fn: (payload: unknown) => void): () => void;
}

declare global {
  var __NIVRA_HOST__: NivraHost | undefined;
}

const host: NivraHost | undefined = globalThis.__NIVRA_HOST__;

/** True when running inside the desktop host, false in a plain browser. */
export const insideHost: boolean = host !== undefined;

// ---- records -------------------------------------------------------------

export interface Place {
  kind: "desktop" | "documents" | "downloads" | "home" | "drive";
  path: string;
  label: string;
  driveType: "" | "fixed" | "removable" | "network" | "cdrom" | "other";
}

export interface DirEntry {
  name: string;
  path: string;
  isDir: boolean;
  size: number;
  modified: number;
}

export interface DirListing {
  path: string;
  parent: string | null;
  entries: DirEntry[];
}

export interface PrinterInfo {
  name: string;
  isDefault: boolean;
}

export interface PaperInfo {
  id: number;
  name: string;
  widthMm: number;
  heightMm: number;
}

export interface PrinterCaps {
  papers: PaperInfo[];
  defaultPaper: number | null;
  defaultOrientation: 1 | 2;
  duplex: boolean;
  color: boolean;
}

export interface PageLayout {
  dpiX: number;
  dpiY: number;
  physW: number;
  physH: number;
  offX: number;
  offY: number;
  printW: number;
  printH: number;
}

export interface PrintSettings {
  paperId?: number | null;
  /** 1 portrait, 2 landscape */
  orientation: 1 | 2;
  copies: number;
  collate: boolean;
  /** 1 one-sided, 2 long edge, 3 short edge */
  duplex: 1 | 2 | 3;
  color: boolean;
}

export interface PrintJob {
  jobId: number;
  layout: PageLayout;
  driverCopies: boolean;
}

export type DesktopEdition = "installed" | "portable";

export interface DragDropEvent {
  type: "enter" | "over" | "leave" | "drop";
  paths: string[];
  position: { x: number; y: number };
}

export interface CloseRequestedEvent {
  preventDefault(): void;
}

// ---- transport -----------------------------------------------------------

function post(command: string, init: RequestInit): Promise<unknown> {
  // Commands are meaningless without the host; a code word lets callers tell this apart.
  if (!host) return Promise.reject(new Error("NO_HOST"));
  return fetch(host.ipc + encodeURIComponent(command), { method: "POST", ...init }).then(readAnswer);
}

/** Calls a JSON command; resolves with its JSON answer (or bytes for octet-stream answers). */
export function invoke<T = unknown>(command: string, args: object = {}): Promise<T> {
  return post(command, {
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  }) as Promise<T>;
}

/** Calls a raw-body command; parameters travel in "x-" headers. */
export function invokeRaw<T = unknown>(
  command: string,
  body: ArrayBuffer | Uint8Array,
  headers: Record<string, string> = {},
): Promise<T> {
  return post(command, {
    headers: { ...headers, "Content-Type": "application/octet-stream" },
    body: toArrayBuffer(body),
  }) as Promise<T>;
}

// ---- host commands ---------------------------------------------------------

/** Paths handed to the program before the page listened; never fails. */
export async function takeOpenedFiles(): Promise<string[]> {
  if (!insideHost) return [];
  try {
    const paths = await invoke<unknown>("take_opened_files");
    return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
  } catch {
    return [];
  }
}

export async function readOpenedFile(path: string): Promise<ArrayBuffer> {
  const bytes = await invoke<unknown>("read_opened_file", { path });
  if (!(bytes instanceof ArrayBuffer || ArrayBuffer.isView(bytes))) {
    throw new Error("read_opened_file answered without file bytes");
  }
  return toArrayBuffer(bytes);
}

/** Replaces an opened file on disk; rejects with NO_FILE_ACCESS in a plain browser. */
export async function writeOpenedFile(path: string, bytes: ArrayBuffer | Uint8Array): Promise<void> {
  if (!insideHost) throw new Error("NO_FILE_ACCESS");
  await invokeRaw("write_opened_file", bytes, { "x-file-path": encodeHeaderText(path) });
}

/** Asks where to save; resolves with the chosen path, or null when cancelled. */
export async function saveFile(name: string, bytes: ArrayBuffer | Uint8Array): Promise<string | null> {
  if (!insideHost) {
    downloadInBrowser(name, bytes);
    return name;
  }
  const chosen = await invokeRaw<string | null>("save_file", bytes, {
    "x-file-name": encodeHeaderText(name),
  });
  return chosen ? chosen : null;
}

function downloadInBrowser(name: string, bytes: ArrayBuffer | Uint8Array): void {
  const url = URL.createObjectURL(new Blob([toArrayBuffer(bytes)], { type: "application/octet-stream" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  document.body.appendChild(link);
  link.click();
  link.remove();
  // Revoking at once can cancel the download in some engines.
  setTimeout(() => URL.revokeObjectURL(url), 5000);
}

export async function openSavedFile(path: string, reveal = false): Promise<void> {
  await invoke("open_saved_file", { path, reveal });
}

export function listPlaces(): Promise<Place[]> {
  return invoke<Place[]>("list_places");
}

export function listDir(path: string): Promise<DirListing> {
  return invoke<DirListing>("list_dir", { path });
}

let userNameCache: Promise<string> | undefined;

/** The account's display name, asked once; "" when unknown or outside the host. */
export function userName(): Promise<string> {
  if (!userNameCache) {
    userNameCache = insideHost
      ? invoke<unknown>("user_name").then(
          (name) => (typeof name === "string" ? name : ""),
          () => "",
        )
      : Promise.resolve("");
  }
  return userNameCache;
}

export function isDefaultPdfApp(): Promise<boolean> {
  return invoke<boolean>("is_default_pdf_app");
}

export async function openDefaultAppsSettings(): Promise<void> {
  await invoke("open_default_apps_settings");
}

export async function openExternal(url: string): Promise<void> {
  await invoke("open_external", { url });
}

export async function openReleasesPage(): Promise<void> {
  await invoke("open_releases_page");
}

export function desktopEdition(): Promise<DesktopEdition> {
  return invoke<DesktopEdition>("desktop_edition");
}

/** What the host's update check found: a newer release, with its notes as `body`. */
export interface UpdateHandle {
  rid: number;
  version: string;
  currentVersion: string;
  body?: string;
  date?: string;
}

export type UpdateDownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data: Record<string, never> };

/** Nothing when there is no newer release. */
export function checkForUpdate(): Promise<UpdateHandle | null> {
  return invoke<UpdateHandle | null>("plugin:updater|check");
}

/** Fetches the package into the host, reporting each step; resolves after "Finished". */
export async function downloadUpdate(rid: number, onEvent: (event: UpdateDownloadEvent) => void): Promise<void> {
  const stop = listen<{ rid: number } & UpdateDownloadEvent>("nivra://update-download", (payload) => {
    if (payload.rid === rid) onEvent(payload);
  });
  try {
    await invoke("plugin:updater|download", { rid });
  } finally {
    stop();
  }
}

/** Verifies and puts the package in place; the program then restarts into it. */
export async function installUpdate(rid: number): Promise<void> {
  await invoke("plugin:updater|install", { rid });
}

export function listPrinters(): Promise<PrinterInfo[]> {
  return invoke<PrinterInfo[]>("list_printers");
}

export function printerCaps(name: string): Promise<PrinterCaps> {
  return invoke<PrinterCaps>("printer_caps", { name });
}

export function printerLayout(name: string, settings: PrintSettings): Promise<PageLayout> {
  return invoke<PageLayout>("printer_layout", { name, settings });
}

/** Shows the driver's own properties dialog; resolves with the settings it left. */
export function printerProperties(name: string, settings: PrintSettings): Promise<PrintSettings> {
  return invoke<PrintSettings>("printer_properties", { name, settings });
}

/** The copies, sides and colour the next system print dialog starts from. */
export async function systemPrintPresets(name: string, settings: PrintSettings): Promise<void> {
  await invoke("system_print_presets", { name, settings });
}

export function printBegin(name: string, docName: string, settings: PrintSettings): Promise<PrintJob> {
  return invoke<PrintJob>("print_begin", { name, docName, settings });
}

/**
 * Sends one page drawn into dest on the sheet: RGBA pixels (width × height × 4 bytes), or with
 * "jpeg" one JPEG image of width × height.
 */
export async function printPage(
  jobId: number,
  width: number,
  height: number,
  dest: DestRect,
  body: ArrayBuffer | Uint8Array,
  encoding?: "jpeg",
): Promise<void> {
  const headers = printPageHeaders(jobId, width, height, dest);
  await invokeRaw("print_page", body, encoding ? { ...headers, "x-encoding": encoding } : headers);
}

export async function printEnd(jobId: number, cancel: boolean): Promise<void> {
  await invoke("print_end", { jobId, cancel });
}

// ---- window shell ----------------------------------------------------------

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: FileFilter[];
}

/** The system open dialog; resolves with the chosen paths ([] when cancelled). */
export async function openFileDialog(options: OpenDialogOptions = {}): Promise<string[]> {
  const { multiple = false, directory = false, title, filters = [] } = options;
  const chosen = await invoke<unknown>("plugin:dialog|open", { multiple, directory, title, filters });
  if (typeof chosen === "string") return [chosen];
  if (Array.isArray(chosen)) return chosen.filter((p): p is string => typeof p === "string");
  return [];
}

export type DialogKind = "info" | "warning" | "error";

export interface AskDialogOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
  cancelLabel?: string;
}

/** A yes/no question; true only when OK was chosen. */
export async function askDialog(message: string, options: AskDialogOptions = {}): Promise<boolean> {
  return (await invoke<unknown>("plugin:dialog|ask", { message, ...options })) === true;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: DialogKind;
  yesLabel?: string;
  noLabel?: string;
  cancelLabel?: string;
}

export type MessageDialogAnswer = "yes" | "no" | "cancel";

export async function messageDialog(
  message: string,
  options: MessageDialogOptions = {},
): Promise<MessageDialogAnswer> {
  const answer = await invoke<unknown>("plugin:dialog|message", { message, ...options });
  // Anything unexpected counts as cancel, the choice that changes nothing.
  return answer === "yes" || answer === "no" ? answer : "cancel";
}

export async function setWindowTitle(title: string): Promise<void> {
  if (!insideHost) return;
  await invoke("plugin:window|set_title", { title }).catch(() => undefined);
}

export async function setFullscreen(value: boolean): Promise<void> {
  if (!insideHost) return;
  await invoke("plugin:window|set_fullscreen", { value }).catch(() => undefined);
}

export function appVersion(): Promise<string> {
  if (!insideHost) return Promise.resolve("dev");
  return invoke<string>("plugin:app|version");
}

/** Ends the program; the host does not answer, so this never resolves inside the host. */
export async function exitApp(code = 0): Promise<void> {
  if (!insideHost) return;
  await invoke("plugin:process|exit", { code });
}

export async function restartApp(): Promise<void> {
  if (!insideHost) return;
  await invoke("plugin:process|restart");
}

/** Asks to close, exactly like the title-bar button (close handlers run). */
export async function closeWindow(): Promise<void> {
  if (!insideHost) return;
  await invoke("plugin:window|close");
}

/** Closes without asking. */
export async function destroyWindow(): Promise<void> {
  if (!insideHost) return;
  await invoke("plugin:window|destroy");
}

// ---- events ----------------------------------------------------------------

const listenerCounts = new Map<string, number>();

function tellHost(command: "plugin:event|listen" | "plugin:event|unlisten", event: string): void {
  invoke(command, { event }).catch((error: unknown) => {
    console.error(`${command} ${event}:`, error);
  });
}

/**
 * Listens to a host event; returns the function that stops listening. The host
 * delivers some events only once a page has announced a listener, so the first
 * handler of an event announces it and the last one removed withdraws it.
 */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  if (!host) return () => undefined;
  // Registered before announcing, so nothing the host sends right after is missed.
  const remove = host.on(event, handler as (payload: unknown) => void);
  const count = listenerCounts.get(event) ?? 0;
  listenerCounts.set(event, count + 1);
  if (count === 0) tellHost("plugin:event|listen", event);

  let active = true;
  return () => {
    if (!active) return;
    active = false;
    remove();
    const left = (listenerCounts.get(event) ?? 1) - 1;
    if (left > 0) {
      listenerCounts.set(event, left);
    } else {
      listenerCounts.delete(event);
      tellHost("plugin:event|unlisten", event);
    }
  };
}

export function onOpenedFile(fn: (path: string) => void): () => void {
  return listen<unknown>("opened-file", (path) => {
    if (typeof path === "string") fn(path);
  });
}

export function onDragDrop(fn: (event: DragDropEvent) => void): () => void {
  return listen<DragDropEvent>("nivra://drag-drop", fn);
}

type CloseHandler = (event: CloseRequestedEvent) => void | Promise<void>;

const closeHandlers = new Set<CloseHandler>();
let stopCloseListening: (() => void) | undefined;
let closing = false;

async function runCloseHandlers(): Promise<void> {
  // A second click on the close button while a question is open must not close behind it.
  if (closing) return;
  closing = true;
  try {
    let prevented = false;
    const event: CloseRequestedEvent = { preventDefault: () => void (prevented = true) };
    for (const handler of [...closeHandlers]) {
      try {
        await handler(event);
      } catch (error) {
        // A failing handler may be the one guarding unsaved work: keep the window open.
        console.error("close handler failed:", error);
        prevented = true;
      }
    }
    if (!prevented) await destroyWindow().catch((error: unknown) => console.error("destroy failed:", error));
  } finally {
    closing = false;
  }
}

/**
 * Runs fn when the user asks to close the window. After every handler ran and
 * none called preventDefault, the window is destroyed.
 */
export function onCloseRequested(fn: CloseHandler): () => void {
  closeHandlers.add(fn);
  stopCloseListening ??= listen("nivra://close-requested", () => void runCloseHandlers());
  return () => {
    if (!closeHandlers.delete(fn) || closeHandlers.size > 0) return;
    stopCloseListening?.();
    stopCloseListening = undefined;
  };
}
