// In-place editors: the note pop-up and the growing text box.
import { useEffect, useRef, useState } from "react";
import { useLanguage } from "../../i18n";
import { annotations, setTools } from "../../document/annotationStore";
import { penCss, type AnnotationItem } from "../../document/annotationItems";
import { layerBoxToPdf, pdfRectToLayer, toLayer, type PageGeometry } from "../tools/geometry";
import { toolTexts } from "../toolTexts";

type Note = Extract<AnnotationItem, { kind: "note" }>;
type Textbox = Extract<AnnotationItem, { kind: "textbox" }>;

const stopEditing = () => setTools({ editingNoteId: null });

/** Keys typed in an editor stay there, except Ctrl shortcuts such as Ctrl+S. */
function keepKeys(e: React.KeyboardEvent): void {
  if (!e.ctrlKey && !e.metaKey) e.nativeEvent.stopImmediatePropagation();
  e.stopPropagation();
}

export function NoteEditor({ docId, item, g }: { docId: string; item: Note; g: PageGeometry }) {
  useLanguage();
  const t = toolTexts();
  const p = toLayer(g, { x: item.x, y: item.y });
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => ref.current?.focus(), []);
  const left = Math.max(0, Math.min(p.x + 28, g.width - 250));
  return (
    <div className="nv-annot-popup" data-nv-own-pointer="" style={{ left, top: Math.max(0, p.y) }} onPointerDown={(e) => e.stopPropagation()}>
      <textarea
        ref={ref}
        rows={4}
        placeholder={t.writeNote}
        value={item.text}
        onChange={(e) => annotations.update(docId, item.id, { text: e.target.value }, false)}
        onKeyDown={(e) => {
          if (e.key === "Escape" || (e.key === "Enter" && e.ctrlKey)) {
            e.preventDefault();
            e.stopPropagation();
            e.nativeEvent.stopImmediatePropagation();
            stopEditing();
            return;
          }
          keepKeys(e);
        }}
      />
      <div className="nv-annot-popup-buttons">
        <button type="button" onClick={() => annotations.remove(docId, item.id)}>
          {t.delete}
        </button>
        <button type="button" className="primary" onClick={stopEditing}>
          {t.done}
        </button>
      </div>
    </div>
  );
}

export function TextboxEditor({ docId, item, g }: { docId: string; item: Textbox; g: PageGeometry }) {
  useLanguage();
  const t = toolTexts();
  const ref = useRef<HTMLTextAreaElement>(null);
  const [box] = useState(() => pdfRectToLayer(g, item.rect));
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  const b = pdfRectToLayer(g, item.rect);
  const onChange = (text: string) => {
    const el = ref.current!;
    el.style.height = "0px";
    const height = el.scrollHeight + 2;
    el.style.height = "";
    annotations.update(docId, item.id, { text, rect: layerBoxToPdf(g, box.left, box.top, box.width, height) }, false);
  };
  return (
    <textarea
      ref={ref}
      className={`nv-annot-textbox-editor${item.callout ? " callout" : ""}`}
      data-nv-own-pointer=""
      placeholder={t.typeHere}
      value={item.text}
      style={{ left: b.left, top: b.top, width: b.width, height: b.height, fontSize: item.size * g.s, color: penCss(item.color) }}
      onPointerDown={(e) => e.stopPropagation()}
      onChange={(e) => onChange(e.target.value)}
      onBlur={stopEditing}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          e.nativeEvent.stopImmediatePropagation();
          ref.current?.blur();
          return;
        }
        keepKeys(e);
      }}
    />
  );
}
