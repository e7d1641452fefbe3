// The document's unsaved annotation items, by page; choosing one goes to its page and selects it.
import { Fragment } from "react";
import { setTools, useItems, useTools } from "../../document/annotationStore";
import type { AnnotationItem } from "../../document/annotationItems";
import { useTextTable, useTexts } from "../../i18n";
import type { SidebarPanelProps } from "../../kit/sidebarPanel";
import { commentsTexts } from "./commentsTexts";
import "./comments.css";

type Kinds = ReturnType<typeof commentsTexts>["kinds"];

function kindName(item: AnnotationItem, k: Kinds, goTo: (page: number) => string): { kind: string; text: string } {
  switch (item.kind) {
    case "highlight":
      return { kind: k[item.style], text: item.text };
    case "note":
    case "redact":
      return { kind: k[item.kind === "note" ? "note" : "redact"], text: item.text };
    case "textbox":
      return { kind: item.callout ? k.callout : k.textbox, text: item.text };
    case "textEdit":
      return { kind: k.textEdit, text: `${item.original} → ${item.text}` };
    case "stamp":
      return { kind: k.stamp, text: item.label };
    case "shape":
      return { kind: k[item.shape], text: "" };
    case "line":
      return { kind: item.arrow ? k.arrow : k.line, text: "" };
    case "polygon":
      return { kind: item.cloud ? k.cloud : k.polygon, text: "" };
    case "measure":
      return { kind: k[item.mode], text: "" };
    case "attach":
      return { kind: k.attach, text: item.name };
    case "link":
      return { kind: k.link, text: item.target.type === "url" ? item.target.url : goTo(item.target.page) };
    default:
      return { kind: k[item.kind], text: "" };
  }
}

export function CommentsPanel({ doc, goToPage }: SidebarPanelProps) {
  const t = useTexts();
  const s = useTextTable(commentsTexts);
  const items = useItems(doc.id);
  const { selectedId } = useTools();
  if (items.length === 0) return <p className="nv-sb-empty">{s.noComments}</p>;
  const sorted = items.map((item, i) => ({ item, i })).sort((a, b) => a.item.page - b.item.page || a.i - b.i);
  return (
    <ul className="nv-comments">
      {sorted.map(({ item }, n) => {
        const { kind, text } = kindName(item, s.kinds, t.feat.links.goToPage);
        const heading = n === 0 || sorted[n - 1].item.page !== item.page;
        return (
          <Fragment key={item.id}>
            {heading && <li className="nv-comments-page">{t.sidebar.page(item.page)}</li>}
            <li>
              <button
                type="button"
                className={item.id === selectedId ? "nv-comment nv-selected" : "nv-comment"}
                onClick={() => {
                  goToPage(item.page);
                  setTools({ selectedId: item.id });
                }}
              >
                <span className="nv-comment-kind">
                  {kind} <span className="nv-comment-badge">{s.unsaved}</span>
                </span>
                <span className="nv-comment-text">{text || "—"}</span>
              </button>
            </li>
          </Fragment>
        );
      })}
    </ul>
  );
}
