// The link service the engine's form-and-link layer calls: no scripting, no navigation of the window.
import { errorText } from "../document/errorText";
import { notify } from "../document/toasts";
import { texts } from "../i18n";
import { destinationPage, isOpenableUrl, namedActionPage, openUrl, type DestinationSource } from "./links";
import type { NavMode } from "./viewOps";

export interface LinkTarget {
  readonly doc: DestinationSource & { readonly numPages: number };
  currentPage(): number;
  goToPage(page: number, mode?: NavMode): void;
  /** Links react only with the select and hand tools. */
  linksActive(): boolean;
}

export function createLinkService(target: LinkTarget) {
  const follow = (url: string) => {
    if (!target.linksActive()) return;
    openUrl(url).catch((error: unknown) => notify(errorText(error), "error"));
  };
  return {
    externalLinkEnabled: true,
    isInPresentationMode: false,
    eventBus: undefined,
    get pagesCount() {
      return target.doc.numPages;
    },
    get page() {
      return target.currentPage();
    },
    set page(value: number) {
      target.goToPage(value, "jump");
    },
    rotation: 0,
    addLinkAttributes(link: HTMLAnchorElement, url: string, _newWindow?: boolean) {
      if (isOpenableUrl(url)) {
        link.href = url;
        link.title = texts().feat.links.openExternal(url);
      } else {
        link.removeAttribute("href");
        link.title = url;
      }
      link.rel = "noopener noreferrer nofollow";
      link.onclick = (event) => {
        event.preventDefault();
        follow(url);
        return false;
      };
      // A middle click or Ctrl+click must not open a window of the webview.
      link.onauxclick = (event) => event.preventDefault();
    },
    getDestinationHash: (_dest: unknown) => "#",
    getAnchorUrl: (_anchor: string) => "#",
    async goToDestination(dest: unknown) {
      if (!target.linksActive()) return;
      const page = await destinationPage(target.doc, dest);
      if (page !== null) target.goToPage(page, "jump");
    },
    goToPage(value: number | string) {
      const page = Number(value);
      if (Number.isInteger(page) && page >= 1 && page <= target.doc.numPages) target.goToPage(page, "jump");
    },
    goToXY(page: number) {
      this.goToPage(page);
    },
    executeNamedAction(action: string) {
      if (!target.linksActive()) return;
      const page = namedActionPage(action, target.currentPage(), target.doc.numPages);
      if (page !== null) target.goToPage(page);
    },
    executeSetOCGState() {},
    // Links to attached files open nothing here; the attachments panel is where they are saved.
    getAttachmentContent: async (_id: string) => null,
    setHash() {},
    isPageVisible: () => true,
    isPageCached: () => true,
  };
}
