// Hit boxes for the annotations already in the file, and the pop-up that comments on,
// recolours or deletes them.
import { useEffect, useState } from "react";
import { useLanguage } from "../../i18n";
import { setTools, useTools } from "../../document/annotationStore";
import { HIGHLIGHT_PALETTE, PEN_PALETTE, type Rect } from "../../document/annotationItems";
import { pdfRectToLayer, type LayerBox, type PageGeometry } from "../tools/geometry";
import { toolTexts } from "../toolTexts";
import { changeFileAnnotation } from "../writer/changeFileAnnotation";
import { TEXT_MARKUPS, type FileAnnotation } from "./fileAnnotations";

const selectionKey = (page: number, id: string) => `${page}:${id}`;

function boxesOf(a: FileAnnotation, g: PageGeometry): LayerBox[] {
  if (TEXT_MARKUPS.has(a.subtype) && a.quads.length > 0) {
    return a.quads.map((q) => {
      const xs = [q[0], q[2], q[4], q[6]];
      const ys = [q[1], q[3], q[5], q[7]];
      const r: Rect = { x1: Math.min(...xs), y1: Math.min(...ys), x2: Math.max(...xs), y2: Math.max(...ys) };
      return pdfRectToLayer(g, r);
    });
  }
  const [x1, y1, x2, y2] = a.rect;
  return [pdfRectToLayer(g, { x1, y1, x2, y2 })];
}

function kindName(subtype: string): string {
  const kinds = toolTexts().kinds as Record<string, string>;
  return kinds[subtype] ?? kinds.other;
}

export function FileAnnotationMarks(props: { docId: string; page: number; g: PageGeometry; list: readonly FileAnnotation[]; active: boolean }) {
  const { docId, page, g, list, active } = props;
  useLanguage();
  const t = toolTexts();
  const tools = useTools();
  const selected = list.find((a) => tools.selectedFileAnnot === selectionKey(page, a.id)) ?? null;
  return (
    <>
      {list.map((a) =>
        boxesOf(a, g).map((b, i) => {
          const note = a.subtype === "Text";
          const title = a.contents || (note ? t.noteInPdf : kindName(a.subtype));
          const color = a.color ? `rgb(${a.color.map((v) => Math.round(v * 255)).join(" ")})` : "#ffe14d";
          return (
            <div
              key={`${a.id}:${i}`}
              className={`nv-file-annot${note ? " note" : ""}${active ? " live" : ""}${selected === a ? " selected" : ""}`}
              style={{ left: b.left, top: b.top, width: note ? 22 : b.width, height: note ? 22 : b.height, ...(note ? { background: color } : {}) }}
              title={title}
              data-file-annot={a.id}
              {...(active ? { "data-nv-own-pointer": "" } : {})}
              onPointerDown={(e) => {
                if (!active || e.button !== 0) return;
                e.stopPropagation();
                setTools({ selectedFileAnnot: selectionKey(page, a.id), selectedId: null, editingNoteId: null });
              }}
            />
          );
        }),
      )}
      {selected && active && <FileAnnotationPopup key={selected.id} docId={docId} page={page} g={g} annotation={selected} box={boxesOf(selected, g)[0]} />}
    </>
  );
}

function FileAnnotationPopup(props: { docId: string; page: number; g: PageGeometry; annotation: FileAnnotation; box: LayerBox }) {
  const { docId, page, g, annotation: a, box } = props;
  const t = toolTexts();
  const [text, setText] = useState(a.contents);
  const [busy, setBusy] = useState(false);
  useEffect(() => setText(a.contents), [a.contents]);
  const palette = a.subtype === "Highlight" || a.subtype === "Text" ? HIGHLIGHT_PALETTE : PEN_PALETTE;
  const run = async (action: Parameters<typeof changeFileAnnotation>[3]) => {
    setBusy(true);
    try {
      await changeFileAnnotation(docId, page, a.id, action);
    } finally {
      setBusy(false);
    }
  };
  const left = Math.min(box.left + box.width + 8, g.width - 270);
  return (
    <div
      className="nv-annot-popup nv-file-popup"
      data-nv-own-pointer=""
      style={{ left: Math.max(0, left), top: Math.max(0, box.top) }}
      onPointerDown={(e) => e.stopPropagation()}
    >
      <div className="nv-file-popup-title">
        {kindName(a.subtype)}
        {a.author && ` · ${t.by(a.author)}`}
      </div>
      <textarea
        rows={3}
        placeholder={t.addComment}
        value={text}
        disabled={busy}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (!e.ctrlKey && !e.metaKey) e.nativeEvent.stopImmediatePropagation();
          e.stopPropagation();
        }}
      />
      <div className="nv-annot-swatches">
        {Object.entries(palette).map(([key, c]) => (
          <button
            key={key}
            type="button"
            className="nv-swatch"
            style={{ background: c.css }}
            title={(t.colors as Record<string, string>)[key]}
            aria-label={(t.colors as Record<string, string>)[key]}
            disabled={busy}
            onClick={() => void run({ type: "color", rgb: c.rgb })}
          />
        ))}
      </div>
      <div className="nv-annot-popup-buttons">
        <button type="button" disabled={busy} onClick={() => void run({ type: "delete" })}>
          {t.delete}
        </button>
        <button type="button" className="primary" disabled={busy || text === a.contents} onClick={() => void run({ type: "contents", text })}>
          {t.apply}
        </button>
      </div>
    </div>
  );
}
