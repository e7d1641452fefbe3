// The ribbon's Find group: the find field with its position and clear button, previous and next
// result, and the search options menu.
import { useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTexts } from "../../i18n";
import { Icon } from "../../kit/icons";
import { useActiveDoc } from "../../document/documentStore";
import { clearSearch, performSearch, setSearchOptions, stepSearch, useSearchResult, useSearchState } from "./searchActions";
import type { SearchOptions } from "./searchPattern";
import "./search.css";

const OPTION_KEYS = ["matchCase", "wholeWords", "allDocs"] as const;

export function FindField() {
  const t = useTexts();
  const doc = useActiveDoc();
  const result = useSearchResult(doc?.id);
  const [text, setText] = useState(result?.query ?? "");
  // The field shows the active document's query whenever another document becomes active.
  const [shownFor, setShownFor] = useState(doc?.id ?? null);
  if (shownFor !== (doc?.id ?? null)) {
    setShownFor(doc?.id ?? null);
    setText(result?.query ?? "");
  }
  const count = result?.hits.length ?? 0;
  const position = result?.query ? (count > 0 ? `${result.current + 1}/${count}` : "0") : null;

  return (
    <span className="nv-find">
      <input
        className="rb-field rb-find-field"
        type="search"
        placeholder={t.ribbon.findPlaceholder}
        aria-label={t.ribbon.findLabel}
        title={t.ribbon.findLabel}
        data-ribbon-field="find"
        disabled={!doc}
        value={text}
        onChange={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter" || e.nativeEvent.isComposing) return;
          e.preventDefault();
          if (e.shiftKey) return stepSearch(-1);
          const query = text.trim();
          if (!query || !doc) return;
          if (query === result?.query && count > 0) stepSearch(1);
          else void performSearch(query);
        }}
      />
      {position !== null && (
        <>
          <span className="nv-find-position" aria-live="polite">
            {position}
          </span>
          <button
            type="button"
            className="nv-find-clear"
            title={t.ribbon.clearSearch}
            aria-label={t.ribbon.clearSearch}
            onClick={() => {
              setText("");
              clearSearch();
            }}
          >
            <Icon name="close" size={14} />
          </button>
        </>
      )}
    </span>
  );
}

/** Previous, next and the options menu, under the field. */
export function FindButtons() {
  const t = useTexts();
  const doc = useActiveDoc();
  const none = !useSearchResult(doc?.id)?.hits.length;
  return (
    <>
      <button type="button" className="rb-small" title={t.ribbon.prevResult} aria-label={t.ribbon.prevResult} disabled={none} onClick={() => stepSearch(-1)}>
        <Icon name="prev" size={18} />
      </button>
      <button type="button" className="rb-small" title={t.ribbon.nextResult} aria-label={t.ribbon.nextResult} disabled={none} onClick={() => stepSearch(1)}>
        <Icon name="next" size={18} />
      </button>
      <SearchOptionsButton disabled={!doc} />
    </>
  );
}

/** The text in the find field, for option changes that search again at once. */
const fieldText = () => document.querySelector<HTMLInputElement>('[data-ribbon-field="find"]')?.value.trim() ?? "";

function SearchOptionsButton({ disabled }: { disabled: boolean }) {
  const t = useTexts();
  const options = useSearchState((s) => s.options);
  const [open, setOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const anyOn = OPTION_KEYS.some((k) => options[k]);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      const target = e.target as Node;
      if (!menuRef.current?.contains(target) && !buttonRef.current?.contains(target)) setOpen(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      setOpen(false);
      buttonRef.current?.focus();
    };
    document.addEventListener("pointerdown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    menuRef.current?.querySelector<HTMLElement>("[role=menuitemcheckbox]")?.focus();
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [open]);

  const toggle = (key: keyof SearchOptions) => {
    const value = !options[key];
    setSearchOptions({ [key]: value });
    const query = fieldText();
    if (query) void performSearch(query, { [key]: value });
  };

  const rect = open ? buttonRef.current?.getBoundingClientRect() : undefined;
  const labels: Record<keyof SearchOptions, string> = {
    matchCase: t.feat.search.matchCase,
    wholeWords: t.feat.search.wholeWords,
    allDocs: t.feat.search.allDocs,
  };

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className={anyOn ? "rb-small on" : "rb-small"}
        title={t.feat.search.options}
        aria-label={t.feat.search.options}
        aria-pressed={anyOn}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="settings" size={18} />
      </button>
      {open &&
        rect &&
        createPortal(
          <div
            ref={menuRef}
            className="nv-find-menu"
            role="menu"
            aria-label={t.feat.search.options}
            style={{ top: rect.bottom + 4, left: rect.left }}
          >
            {OPTION_KEYS.map((key) => (
              <button
                key={key}
                type="button"
                role="menuitemcheckbox"
                aria-checked={options[key]}
                className="nv-find-menu-item"
                onClick={() => toggle(key)}
              >
                <span className="nv-find-check" aria-hidden="true">
                  {options[key] ? "✓" : ""}
                </span>
                {labels[key]}
              </button>
            ))}
          </div>,
          document.body,
        )}
    </>
  );
}
