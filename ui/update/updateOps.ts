// The update offer and the notice's states as plain records: percent, progress and which button shows.
import type { DesktopEdition, UpdateDownloadEvent, UpdateHandle } from "../document/bridge";

export interface DownloadProgress {
  downloaded: number;
  total: number | null;
}

/**
 * A newer release. On Linux the portable copy replaces itself (`install`), while a copy the
 * package manager owns only opens the releases page.
 */
export interface UpdateOffer {
  version: string;
  notes?: string;
  edition: DesktopEdition;
  openDownloadPage?: () => Promise<void>;
  install: (onProgress: (progress: DownloadProgress) => void) => Promise<void>;
}

export type NoticeState =
  | { kind: "offered" }
  | { kind: "downloading"; percent: number | null }
  | { kind: "installing" }
  | { kind: "failed"; message: string };

export interface Notice {
  offer: UpdateOffer | null;
  state: NoticeState;
  dismissed: boolean;
}

export const noNotice: Notice = { offer: null, state: { kind: "offered" }, dismissed: false };

/** The host operations an offer needs; tests pass their own. */
export interface UpdateApi {
  check(): Promise<UpdateHandle | null>;
  edition(): Promise<DesktopEdition>;
  download(rid: number, onEvent: (event: UpdateDownloadEvent) => void): Promise<void>;
  install(rid: number): Promise<void>;
  restart(): Promise<void>;
  openReleasesPage(): Promise<void>;
}

/** Whole percent, clamped to 0–100; null while the size is unknown. */
export function percentOf({ downloaded, total }: DownloadProgress): number | null {
  if (total === null || !(total > 0)) return null;
  return Math.min(100, Math.max(0, Math.floor((downloaded / total) * 100)));
}

/** The notice after a progress report: unchanged while the whole percent stays, installing at 100. */
export function afterProgress(state: NoticeState, progress: DownloadProgress): NoticeState {
  const percent = percentOf(progress);
  if (percent === 100) return state.kind === "installing" ? state : { kind: "installing" };
  if (state.kind === "downloading" && state.percent === percent) return state;
  return { kind: "downloading", percent };
}

/** A new offer replaces the old one and shows again, even after "Later". */
export function offered(offer: UpdateOffer): Notice {
  return { offer, state: { kind: "offered" }, dismissed: false };
}

export type PrimaryAction = "openDownloadPage" | "install" | "retry" | null;

/** The first button: the releases page where the copy cannot replace itself, else install or retry. */
export function primaryAction(notice: Notice): PrimaryAction {
  const { offer, state } = notice;
  if (!offer || (state.kind !== "offered" && state.kind !== "failed")) return null;
  if (offer.openDownloadPage) return "openDownloadPage";
  return state.kind === "offered" ? "install" : "retry";
}

export function isBusy(state: NoticeState): boolean {
  return state.kind === "downloading" || state.kind === "installing";
}

/**
 * The install action of one offer. The package is downloaded once; a failed install makes the host
 * throw the bytes away, so the next attempt downloads afresh instead of reusing bad bytes.
 */
export function installAction(handle: UpdateHandle, api: UpdateApi): UpdateOffer["install"] {
  let downloaded = false;
  return async (onProgress) => {
    if (!downloaded) {
      const progress: DownloadProgress = { downloaded: 0, total: null };
      await api.download(handle.rid, (e) => {
        if (e.event === "Started") progress.total = e.data.contentLength ?? null;
        else if (e.event === "Progress") progress.downloaded += e.data.chunkLength;
        onProgress({ ...progress });
      });
      downloaded = true;
    }
    try {
      await api.install(handle.rid);
    } catch (error) {
      downloaded = false;
      throw error;
    }
    await api.restart();
  };
}

/** Checks for a newer release; null when there is none. A failed edition question counts as installed. */
export async function buildUpdateOffer(api: UpdateApi): Promise<UpdateOffer | null> {
  const handle = await api.check();
  if (!handle) return null;
  const edition = await api.edition().catch((): DesktopEdition => "installed");
  const notes = handle.body?.trim();
  return {
    version: handle.version,
    ...(notes ? { notes } : {}),
    edition,
    ...(edition === "installed" ? { openDownloadPage: () => api.openReleasesPage() } : {}),
    install: installAction(handle, api),
  };
}
