// Box placement for a digital signature: a drag on a page of the primary pane draws the box, a
// click gives the default 200 × 70 box; either opens the sign dialog.
import { useRef, useState, type PointerEvent } from "react";
import { PX_PER_POINT, type PageOverlayProps } from "../document/pageOverlays";
import { placementRect } from "./placement";
import { signUi, useSignUi } from "./signSession";

interface Drag {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export function SignPlacementLayer({ docId, pdfDoc, box, scale, rotation, primary }: PageOverlayProps) {
  const placing = useSignUi((s) => s.placingDocId === docId);
  const [drag, setDrag] = useState<Drag | null>(null);
  const layer = useRef<HTMLDivElement>(null);
  if (!placing || !primary) return null;

  const local = (e: PointerEvent) => {
    const r = layer.current!.getBoundingClientRect();
    return { x: Math.min(Math.max(e.clientX - r.left, 0), r.width), y: Math.min(Math.max(e.clientY - r.top, 0), r.height) };
  };
  const finish = async (d: Drag) => {
    const page = await pdfDoc.getPage(box.page);
    const viewport = page.getViewport({ scale: scale * PX_PER_POINT, rotation: (page.rotate + rotation) % 360 });
    const toPdf = (x: number, y: number) => viewport.convertToPdfPoint(x, y) as [number, number];
    const rect = placementRect({
      start: toPdf(d.x0, d.y0),
      end: toPdf(d.x1, d.y1),
      screenWidth: Math.abs(d.x1 - d.x0),
      screenHeight: Math.abs(d.y1 - d.y0),
      pageRotation: page.rotate,
      view: page.view as [number, number, number, number],
    });
    signUi.set((s) => ({ ...s, placingDocId: null, target: { docId, page: box.page, rect } }));
  };
  const shown = drag && { left: Math.min(drag.x0, drag.x1), top: Math.min(drag.y0, drag.y1), width: Math.abs(drag.x1 - drag.x0), height: Math.abs(drag.y1 - drag.y0) };
  return (
    <div
      ref={layer}
      className="nv-sign-placement"
      data-sign-placement={box.page}
      onPointerDown={(e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        e.stopPropagation();
        try {
          e.currentTarget.setPointerCapture(e.pointerId);
        } catch {
          // Synthetic pointers cannot be captured; the drag still works inside the page.
        }
        const p = local(e);
        setDrag({ x0: p.x, y0: p.y, x1: p.x, y1: p.y });
      }}
      onPointerMove={(e) => {
        if (!drag) return;
        const p = local(e);
        setDrag({ ...drag, x1: p.x, y1: p.y });
      }}
      onPointerUp={(e) => {
        if (!drag) return;
        e.stopPropagation();
        const p = local(e);
        const done = { ...drag, x1: p.x, y1: p.y };
        setDrag(null);
        void finish(done);
      }}
      onPointerCancel={() => setDrag(null)}
      onClick={(e) => e.stopPropagation()}
      onMouseDown={(e) => e.stopPropagation()}
    >
      {shown && <div className="nv-sign-rubber" style={shown} />}
    </div>
  );
}
