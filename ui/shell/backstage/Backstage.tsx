// The File screen: replaces the ribbon, tabs and workspace while shown.
import { useEffect, useRef } from "react";
import { frameExtras, useTextTable, useTexts } from "../../i18n";
import { insideHost } from "../../document/bridge";
import { closeWithGuard } from "../../document/documents";
import { useActiveDoc } from "../../document/documentStore";
import { ConvertPage } from "../../convert/ConvertPage";
import { RecentList } from "../home/RecentList";
import { Icon, type IconName } from "../../kit/icons";
import { exitWithGuard } from "../startup";
import { AboutPage } from "./AboutPage";
import { closeBackstage, openBackstage, pageNeedsDocument, useBackstage, type BackstagePage } from "./backstageStore";
import { InfoPage } from "./InfoPage";
import { OpenPage } from "./OpenPage";
import { SavePage } from "./SavePage";
import { SettingsPage } from "./SettingsPage";
import { openPrintDialog } from "../../print/printDialogStore";
import "./backstage.css";

interface NavItem {
  readonly id: BackstagePage | "print";
  readonly icon: IconName;
  readonly key?: string;
  /** Its feature is not built yet. */
  readonly coming?: boolean;
}

const items: readonly NavItem[] = [
  { id: "info", icon: "info", key: "Ctrl+D" },
  { id: "open", icon: "open", key: "Ctrl+O" },
  { id: "recent", icon: "recent", key: "Alt+Home" },
  { id: "save", icon: "save", key: "Ctrl+Shift+S" },
  { id: "convert", icon: "word" },
  { id: "print", icon: "print", key: "Ctrl+P" },
  { id: "settings", icon: "settings" },
  { id: "about", icon: "info" },
];

export function Backstage() {
  const t = useTexts();
  const x = useTextTable(frameExtras);
  const page = useBackstage((s) => s.page);
  const doc = useActiveDoc();
  const backRef = useRef<HTMLButtonElement>(null);

  useEffect(() => backRef.current?.focus(), []);

  const labels: Record<NavItem["id"], string> = {
    info: t.backstage.info,
    open: t.backstage.open,
    recent: t.backstage.recent,
    save: t.backstage.save,
    convert: t.backstage.convert,
    print: t.backstage.print,
    settings: t.backstage.settings,
    about: t.backstage.about,
  };

  const shown = pageNeedsDocument(page) && !doc ? "recent" : page;
  return (
    <div className="backstage" role="dialog" aria-modal="true" aria-label={t.backstage.label} data-backstage="">
      <nav className="bs-nav" aria-label={x.backstageNav}>
        <button ref={backRef} type="button" className="bs-back" title={t.backstage.backTitle} onClick={closeBackstage}>
          <Icon name="back" size={18} />
          <span>{t.backstage.back}</span>
        </button>
        {items.map((item) => {
          const label = labels[item.id];
          const needsDoc = item.id === "print" || pageNeedsDocument(item.id as BackstagePage);
          const title = item.coming ? x.comingSoon(label) : item.key ? `${label} (${item.key})` : label;
          const on = item.id === shown;
          return (
            <button
              key={item.id}
              type="button"
              className={on ? "bs-item on" : "bs-item"}
              title={title}
              aria-current={on ? "page" : undefined}
              aria-disabled={item.coming ? "true" : undefined}
              disabled={!item.coming && needsDoc && !doc}
              onClick={() => {
                if (item.coming) return;
                if (item.id !== "print") return openBackstage(item.id as BackstagePage);
                // Print is a dialog over the document, not a page of the backstage.
                closeBackstage();
                if (doc) openPrintDialog(doc.id);
              }}
            >
              <Icon name={item.icon} size={18} />
              <span>{label}</span>
              {item.key && <kbd aria-hidden="true">{item.key}</kbd>}
            </button>
          );
        })}
        <span className="home-spacer" />
        <button
          type="button"
          className="bs-item"
          title={t.backstage.closeDocumentTitle}
          disabled={!doc}
          onClick={() => {
            closeBackstage();
            if (doc) void closeWithGuard(doc.id);
          }}
        >
          <Icon name="close" size={18} />
          <span>{t.backstage.closeDocument}</span>
        </button>
        {insideHost && (
          <button type="button" className="bs-item" title={t.backstage.exitTitle} onClick={() => void exitWithGuard()}>
            <Icon name="exit" size={18} />
            <span>{t.backstage.exit}</span>
          </button>
        )}
      </nav>
      <div className="bs-page">
        {shown === "info" && doc ? (
          <InfoPage doc={doc} />
        ) : shown === "convert" && doc ? (
          <ConvertPage key={doc.id} doc={doc} />
        ) : shown === "save" && doc ? (
          <SavePage key={doc.id} doc={doc} />
        ) : shown === "open" ? (
          <OpenPage />
        ) : shown === "settings" ? (
          <SettingsPage />
        ) : shown === "about" ? (
          <AboutPage />
        ) : (
          <section className="bs-page-body">
            <h2>{t.backstage.recent}</h2>
            <RecentList heading={false} beforeOpen={closeBackstage} />
          </section>
        )}
      </div>
    </div>
  );
}
