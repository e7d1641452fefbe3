// The inline field over the line being edited. Enter, leaving the field, a resize or a scroll
// commit; Escape cancels.
import { useEffect, useRef, useState } from "react";
import type { PageOverlayProps } from "../../document/pageOverlays";
import { useStore } from "../../document/store";
import { redactTexts, useTextTable } from "../../i18n";
import { cancelTextEdit, commitTextEdit, textEditing } from "./textEditActions";
import { editorStyle } from "./textEditOps";

export function TextEditOverlay({ docId, box, primary }: PageOverlayProps) {
  const edit = useStore(textEditing, (e) => e);
  if (!primary || !edit || edit.docId !== docId || edit.page !== box.page) return null;
  return <TextEditor key={`${edit.page}:${edit.itemId ?? edit.original}:${edit.box.top}`} />;
}

function TextEditor() {
  const t = useTextTable(redactTexts);
  const edit = useStore(textEditing, (e) => e)!;
  const [text, setText] = useState(edit.text);
  const input = useRef<HTMLInputElement>(null);
  const latest = useRef(text);
  latest.current = text;
  const done = useRef(false);
  const commit = () => {
    if (done.current) return;
    done.current = true;
    void commitTextEdit(latest.current);
  };

  useEffect(() => {
    input.current?.focus();
    input.current?.select();
    const onEnd = () => commit();
    window.addEventListener("resize", onEnd);
    window.addEventListener("scroll", onEnd, true);
    return () => {
      window.removeEventListener("resize", onEnd);
      window.removeEventListener("scroll", onEnd, true);
    };
    // The editor lives for one edit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <input
      ref={input}
      className="nv-text-editor"
      data-nv-own-pointer=""
      spellCheck={false}
      title={t.editHint}
      aria-label={t.editText}
      value={text}
      style={{ position: "absolute", ...editorStyle(edit.box, text.length) }}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          commit();
        } else if (e.key === "Escape") {
          e.preventDefault();
          done.current = true;
          cancelTextEdit();
        }
      }}
    />
  );
}
