// The ribbon's zoom and page fields: they show the document's value until the user types.
import { useState } from "react";
import { useTexts } from "../../i18n";
import { goToPage, setZoomPercent } from "../../view/viewActions";
import type { DocumentRecord } from "../../document/documentRecord";

/** Read as a decimal number; "150%" and "150,5" count too. */
export function parseZoomText(text: string): number | null {
  const value = Number.parseFloat(text.trim().replace("%", "").replace(",", "."));
  return Number.isFinite(value) && value > 0 ? value : null;
}

export function ZoomField({ doc }: { doc: DocumentRecord | undefined }) {
  const t = useTexts();
  const [text, setText] = useState<string | null>(null);
  const shown = doc ? `${Math.round(doc.scale * 100)}%` : "";
  return (
    <input
      className="rb-field rb-zoom-field"
      type="text"
      inputMode="decimal"
      aria-label={t.ribbon.zoomLevel}
      title={t.ribbon.zoomLevel}
      disabled={!doc}
      data-ribbon-field="zoom"
      value={text ?? shown}
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setText(e.currentTarget.value)}
      onBlur={() => setText(null)}
      onKeyDown={(e) => {
        if (e.key !== "Enter") return;
        const percent = text === null ? null : parseZoomText(text);
        if (percent !== null) setZoomPercent(percent);
        setText(null);
        e.currentTarget.select();
      }}
    />
  );
}

export function PageField({ doc }: { doc: DocumentRecord | undefined }) {
  const t = useTexts();
  const [text, setText] = useState<string | null>(null);
  return (
    <span className="rb-page">
      <input
        className="rb-field rb-page-field"
        type="text"
        inputMode="numeric"
        aria-label={t.ribbon.pageNumber}
        title={t.ribbon.pageNumberTitle}
        disabled={!doc}
        data-ribbon-field="page"
        value={text ?? (doc ? String(doc.currentPage) : "")}
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => setText(e.currentTarget.value.replace(/\D/g, ""))}
        onBlur={() => setText(null)}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          if (text) {
            goToPage(Number(text), "jump");
            e.currentTarget.blur();
          }
          setText(null);
        }}
      />
      <span className="rb-page-count">/ {doc ? doc.pageCount : "–"}</span>
    </span>
  );
}
