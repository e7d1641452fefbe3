// The Open page: the recent list, the host's places and a folder browser over them.
import { errorText } from "../../document/errorText";
import { useEffect, useRef, useState } from "react";
import { frameExtras, locale, useLanguage, useTextTable, useTexts, type Catalogue } from "../../i18n";
import { insideHost, listDir, listPlaces, type DirListing, type Place } from "../../document/bridge";
import { openFromPath } from "../../document/documents";
import { RecentList, useRecentFiles } from "../home/RecentList";
import { recentFolders } from "../home/recentView";
import { Icon, type IconName } from "../../kit/icons";
import { showOpenDialog } from "../startup";
import { closeBackstage } from "./backstageStore";
import { openCreateDialog } from "../../pages/pictures/picturesActions";
import { picturesTexts } from "../../pages/pictures/picturesTexts";
import { formatListingSize, hostCrumbs } from "./docInfo";

type Shown = { kind: "recent" } | { kind: "folder"; path: string };

interface Listing {
  readonly loading: boolean;
  readonly error: string | null;
  readonly listing: DirListing | null;
}

const lastSegment = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

function placeLabel(place: Place, t: Catalogue): string {
  if (place.kind === "drive") return t.feat.open.driveLabel(place.path.replace(/\\$/, ""), place.label || undefined);
  return { desktop: t.feat.open.desktop, documents: t.feat.open.documents, downloads: t.feat.open.downloads, home: t.feat.open.home }[place.kind];
}

function placeIcon(place: Place): IconName {
  if (place.kind !== "drive") return "folder";
  return place.driveType === "removable" ? "removable" : place.driveType === "network" ? "network" : "drive";
}

export function OpenPage() {
  const t = useTexts();
  const x = useTextTable(frameExtras);
  const pictures = useTextTable(picturesTexts);
  useLanguage();
  const recent = useRecentFiles();
  const [places, setPlaces] = useState<Place[]>([]);
  const [shown, setShown] = useState<Shown>({ kind: "recent" });
  const [state, setState] = useState<Listing>({ loading: false, error: null, listing: null });
  const [filter, setFilter] = useState("");
  const request = useRef(0);
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!insideHost) return;
    let live = true;
    listPlaces().then(
      (list) => live && setPlaces(Array.isArray(list) ? list : []),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const list = (path: string) => {
    setShown({ kind: "folder", path });
    setFilter("");
    if (!insideHost) return;
    const id = ++request.current;
    setState((s) => ({ ...s, loading: true, error: null }));
    listDir(path).then(
      (listing) => {
        if (id !== request.current) return;
        setState({ loading: false, error: null, listing });
        listRef.current?.scrollTo({ top: 0 });
      },
      (error: unknown) => {
        if (id !== request.current) return;
        setState({ loading: false, error: errorText(error), listing: null });
      },
    );
  };

  const openFile = (path: string) => {
    closeBackstage();
    void openFromPath(path).catch(() => undefined);
  };

  const folders = places.filter((p) => p.kind !== "drive");
  const drives = places.filter((p) => p.kind === "drive");
  const recentDirs = recentFolders(recent);
  const current = shown.kind === "folder" ? shown.path : null;
  const listing = state.listing;
  const needle = filter.trim().toLowerCase();
  const entries = listing ? listing.entries.filter((e) => e.name.toLowerCase().includes(needle)) : [];
  const pdfCount = listing ? listing.entries.filter((e) => !e.isDir).length : 0;
  const up = () => listing?.parent && list(listing.parent);

  const placeButton = (key: string, label: string, path: string, icon: IconName, title?: string) => (
    <button key={key} type="button" className={current === path ? "bs-place on" : "bs-place"} title={title ?? label} onClick={() => list(path)}>
      <Icon name={icon} size={16} />
      <span>{label}</span>
    </button>
  );

  return (
    <section className="bs-page-body bs-open">
      <div className="bs-open-head">
        <h2>{t.feat.open.title}</h2>
        <span className="rb-spacer" />
        <button
          type="button"
          onClick={() => {
            closeBackstage();
            openCreateDialog(false);
          }}
        >
          {pictures.createTitle}
        </button>
        <button type="button" className="primary" title={t.feat.open.browseTitle} onClick={() => void showOpenDialog(closeBackstage)}>
          {t.feat.open.browse}
        </button>
      </div>
      <div className="bs-open-body">
        <nav className="bs-places" aria-label={x.places}>
          <button type="button" className={shown.kind === "recent" ? "bs-place on" : "bs-place"} onClick={() => setShown({ kind: "recent" })}>
            <Icon name="recent" size={16} />
            <span>{t.feat.open.recent}</span>
          </button>
          {folders.map((p) => placeButton(`${p.kind}:${p.path}`, placeLabel(p, t), p.path, placeIcon(p), p.path))}
          {drives.length > 0 && <h3>{t.feat.open.thisPc}</h3>}
          {drives.map((p) => placeButton(`drive:${p.path}`, placeLabel(p, t), p.path, placeIcon(p), p.path))}
          {recentDirs.length > 0 && <h3>{t.feat.open.recentFolders}</h3>}
          {recentDirs.map((dir) => placeButton(`dir:${dir}`, lastSegment(dir), dir, "folder", dir))}
        </nav>
        <div className="bs-browser">
          {shown.kind === "recent" ? (
            <RecentList heading={false} beforeOpen={closeBackstage} />
          ) : !insideHost ? (
            <p className="bs-note">{t.feat.open.desktopOnly}</p>
          ) : (
            <>
              <div className="bs-toolbar">
                <button type="button" className="icon-button" title={t.feat.open.up} aria-label={t.feat.open.up} disabled={!listing?.parent} onClick={up}>
                  <Icon name="up" size={16} />
                </button>
                <button type="button" className="icon-button" title={t.feat.open.refresh} aria-label={t.feat.open.refresh} onClick={() => current && list(current)}>
                  <Icon name="refresh" size={16} />
                </button>
                <nav className="bs-crumbs" aria-label={x.breadcrumbs}>
                  {listing &&
                    hostCrumbs(listing.path).map((c) => (
                      <button key={c.path} type="button" className="bs-crumb" title={c.path} onClick={() => list(c.path)}>
                        {c.label}
                      </button>
                    ))}
                </nav>
                <input
                  className="bs-filter"
                  type="search"
                  placeholder={t.feat.open.filter}
                  aria-label={t.feat.open.filter}
                  value={filter}
                  onChange={(e) => setFilter(e.currentTarget.value)}
                  onKeyDown={(e) => e.key !== "Escape" && e.stopPropagation()}
                />
              </div>
              <div
                ref={listRef}
                className="bs-listing"
                onKeyDown={(e) => {
                  if (e.key === "Backspace" && !(e.target instanceof HTMLInputElement)) {
                    e.preventDefault();
                    up();
                  }
                }}
              >
                {state.loading ? (
                  <p className="bs-note">{t.feat.open.loading}</p>
                ) : state.error !== null ? (
                  <p className="bs-note error-text">{t.feat.open.loadFailed(state.error)}</p>
                ) : entries.length === 0 ? (
                  <p className="bs-note">{needle ? t.feat.open.noMatch(filter.trim()) : t.feat.open.empty}</p>
                ) : (
                  <table className="recent-table bs-entries">
                    <thead>
                      <tr>
                        <th className="col-thumb" aria-hidden="true" />
                        <th>{t.feat.open.colName}</th>
                        <th className="col-time">{t.feat.open.colModified}</th>
                        <th className="col-size">{t.feat.open.colSize}</th>
                      </tr>
                    </thead>
                    <tbody>
                      {entries.map((entry) => {
                        const go = () => (entry.isDir ? list(entry.path) : openFile(entry.path));
                        return (
                          <tr
                            key={entry.path}
                            className="recent-row"
                            tabIndex={0}
                            title={entry.path}
                            onClick={go}
                            onKeyDown={(e) => e.key === "Enter" && (e.preventDefault(), go())}
                          >
                            <td className="col-thumb">
                              <Icon name={entry.isDir ? "folder" : "file"} size={18} />
                            </td>
                            <td className="recent-name">{entry.name}</td>
                            <td className="col-time">
                              {entry.modified ? new Date(entry.modified).toLocaleString(locale(), { dateStyle: "short", timeStyle: "short" }) : ""}
                            </td>
                            <td className="col-size">{entry.isDir ? "" : formatListingSize(entry.size)}</td>
                          </tr>
                        );
                      })}
                    </tbody>
                  </table>
                )}
              </div>
              {listing && !state.loading && state.error === null && <footer className="bs-count">{t.feat.open.pdfCount(pdfCount)}</footer>}
            </>
          )}
        </div>
      </div>
    </section>
  );
}
