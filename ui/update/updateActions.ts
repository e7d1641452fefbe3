// The update notice's store and what its buttons, the automatic check and the About page do.
import {
  checkForUpdate,
  desktopEdition,
  downloadUpdate,
  insideHost,
  installUpdate,
  openReleasesPage,
  restartApp,
} from "../document/bridge";
import { createStore, useStore } from "../document/store";
import { afterProgress, buildUpdateOffer, noNotice, offered, type Notice, type UpdateApi, type UpdateOffer } from "./updateOps";

export const UPDATE_FOUND_EVENT = "nivra-update-found";
export const AUTOMATIC_CHECK_DELAY_MS = 5000;

export const hostUpdateApi: UpdateApi = {
  check: checkForUpdate,
  edition: desktopEdition,
  download: downloadUpdate,
  install: installUpdate,
  restart: restartApp,
  openReleasesPage,
};

export const noticeStore = createStore<Notice>(noNotice);

export function useNotice(): Notice {
  return useStore(noticeStore, (n) => n);
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Only inside the host is there ever an offer. */
export async function checkForOffer(api: UpdateApi = hostUpdateApi, inHost = insideHost): Promise<UpdateOffer | null> {
  return inHost ? buildUpdateOffer(api) : null;
}

export function announceUpdate(offer: UpdateOffer): void {
  window.dispatchEvent(new CustomEvent<UpdateOffer>(UPDATE_FOUND_EVENT, { detail: offer }));
}

/** Shows every announced offer; returns the function that stops listening. */
export function listenForOffers(): () => void {
  const onFound = (event: Event) => noticeStore.set(offered((event as CustomEvent<UpdateOffer>).detail));
  window.addEventListener(UPDATE_FOUND_EVENT, onFound);
  return () => window.removeEventListener(UPDATE_FOUND_EVENT, onFound);
}

/** The quiet check some seconds after start; a failure is only logged. */
export function scheduleAutomaticCheck(
  api: UpdateApi = hostUpdateApi,
  inHost = insideHost,
  delay = AUTOMATIC_CHECK_DELAY_MS,
): () => void {
  const timer = setTimeout(() => {
    checkForOffer(api, inHost).then(
      (offer) => offer && noticeStore.set(offered(offer)),
      (error) => console.error("Nivra PDF Reader: update check failed", error),
    );
  }, delay);
  return () => clearTimeout(timer);
}

export function dismissNotice(): void {
  noticeStore.set((n) => ({ ...n, dismissed: true }));
}

export async function installFromNotice(): Promise<void> {
  const offer = noticeStore.get().offer;
  if (!offer) return;
  noticeStore.set((n) => ({ ...n, state: { kind: "downloading", percent: null } }));
  try {
    await offer.install((progress) => {
      noticeStore.set((n) => {
        const state = afterProgress(n.state, progress);
        return state === n.state ? n : { ...n, state };
      });
    });
  } catch (error) {
    noticeStore.set((n) => ({ ...n, state: { kind: "failed", message: messageOf(error) } }));
  }
}

export async function openDownloadPageFromNotice(): Promise<void> {
  const offer = noticeStore.get().offer;
  if (!offer?.openDownloadPage) return;
  try {
    await offer.openDownloadPage();
    dismissNotice();
  } catch (error) {
    noticeStore.set((n) => ({ ...n, state: { kind: "failed", message: messageOf(error) } }));
  }
}
