// The recent list view: used by the home screen, the backstage's Recent page and the Open page.
import { useState, useSyncExternalStore } from "react";
import { frameExtras, locale, useLanguage, useTextTable, useTexts, type Catalogue } from "../../i18n";
import { openBackstage } from "../backstage/backstageStore";
import { openFromPath } from "../../document/documents";
import { Icon } from "../../kit/icons";
import { recentFiles, type RecentEntry } from "../../document/recentFiles";
import { filterRecent, folderOf, groupRecent, lastOpened, progressPercent, type RecentGroupId } from "./recentView";
import "./home.css";

export function useRecentFiles(): readonly RecentEntry[] {
  return useSyncExternalStore(recentFiles.subscribe, recentFiles.get, recentFiles.get);
}

function groupTitle(id: RecentGroupId, t: Catalogue): string {
  return { pinned: t.home.pinned, today: t.home.today, yesterday: t.home.yesterday, thisWeek: t.home.thisWeek, thisMonth: t.home.thisMonth, older: t.home.older }[id];
}

/** `beforeOpen` runs before a file opens (the backstage closes itself there). */
export function RecentList({ beforeOpen, heading = true }: { beforeOpen?: () => void; heading?: boolean }) {
  const t = useTexts();
  const x = useTextTable(frameExtras);
  useLanguage();
  const list = useRecentFiles();
  const [filter, setFilter] = useState("");
  const now = Date.now();
  const shown = filterRecent(list, filter);
  const groups = groupRecent(shown, now);

  const open = (entry: RecentEntry) => {
    beforeOpen?.();
    void openFromPath(entry.path).catch(() => undefined);
  };

  return (
    <section className="recent" aria-label={x.recentFilesLabel}>
      <div className="recent-head">
        {heading && <h2>{t.home.recent}</h2>}
        <span className="rb-spacer" />
        {list.length > 0 && (
          <input
            className="recent-filter"
            type="search"
            placeholder={t.home.filterPlaceholder}
            aria-label={t.home.filterLabel}
            value={filter}
            onChange={(e) => setFilter(e.currentTarget.value)}
          />
        )}
        {list.some((e) => !e.pinned) && (
          <button type="button" onClick={() => recentFiles.clearUnpinned()}>
            {t.home.clearList}
          </button>
        )}
      </div>
      {list.length === 0 ? (
        <div className="recent-empty">
          <Icon name="file" size={48} />
          <h3>{t.home.emptyTitle}</h3>
          <p>{t.home.emptyText}</p>
          <button type="button" className="primary" title={t.home.openFileTitle} onClick={() => openBackstage("open")}>
            {t.home.openFile}
          </button>
        </div>
      ) : shown.length === 0 ? (
        <p className="recent-none">{t.home.noMatch(filter.trim())}</p>
      ) : (
        <table className="recent-table">
          <thead>
            <tr>
              <th className="col-thumb" aria-hidden="true" />
              <th>{t.home.colName}</th>
              <th className="col-progress">{t.home.colProgress}</th>
              <th className="col-time">{t.home.colLastOpened}</th>
              <th className="col-actions" aria-hidden="true" />
            </tr>
          </thead>
          {groups.map((group) => (
            <tbody key={group.id} data-group={group.id}>
              <tr className="recent-group">
                <th colSpan={5} scope="colgroup">
                  {groupTitle(group.id, t)}
                </th>
              </tr>
              {group.entries.map((entry) => (
                <RecentRow key={entry.path} entry={entry} now={now} t={t} onOpen={() => open(entry)} />
              ))}
            </tbody>
          ))}
        </table>
      )}
    </section>
  );
}

function RecentRow({ entry, now, t, onOpen }: { entry: RecentEntry; now: number; t: Catalogue; onOpen: () => void }) {
  const when = lastOpened(entry.openedAt, now, locale());
  const whenText = when.kind === "date" ? when.date : when.kind === "yesterday" ? t.home.yesterdayAt(when.time) : when.time;
  const percent = progressPercent(entry.lastPage, entry.pageCount);
  return (
    <tr
      className="recent-row"
      tabIndex={0}
      title={entry.path}
      data-path={entry.path}
      onClick={onOpen}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === "Enter") {
          e.preventDefault();
          onOpen();
        } else if (e.key === "Delete") {
          e.preventDefault();
          e.stopPropagation();
          recentFiles.remove(entry.path);
        }
      }}
    >
      <td className="col-thumb">{entry.thumb ? <img src={entry.thumb} alt="" width={36} /> : <Icon name="file" size={28} />}</td>
      <td className="col-name">
        <div className="recent-name">{entry.name}</div>
        <div className="recent-folder">{folderOf(entry.path)}</div>
      </td>
      <td className="col-progress">
        <div className="recent-progress-text">{t.home.pageOf(entry.lastPage, entry.pageCount)}</div>
        <div className="recent-progress" aria-hidden="true">
          <div style={{ width: `${percent}%` }} />
        </div>
      </td>
      <td className="col-time">{whenText}</td>
      <td className="col-actions">
        <button
          type="button"
          className={entry.pinned ? "icon-button on" : "icon-button"}
          title={entry.pinned ? t.home.unpin : t.home.pin}
          aria-label={entry.pinned ? t.home.unpin : t.home.pin}
          aria-pressed={!!entry.pinned}
          onClick={(e) => {
            e.stopPropagation();
            recentFiles.update(entry.path, { pinned: !entry.pinned });
          }}
        >
          <Icon name="pin" size={16} />
        </button>
        <button
          type="button"
          className="icon-button"
          title={t.home.remove}
          aria-label={t.home.remove}
          onClick={(e) => {
            e.stopPropagation();
            recentFiles.remove(entry.path);
          }}
        >
          <Icon name="trash" size={16} />
        </button>
      </td>
    </tr>
  );
}
