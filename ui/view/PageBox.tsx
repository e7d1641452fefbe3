// One page box: its size never depends on whether the page is drawn, so scrolling stays put.
import { memo, useEffect, useRef, type CSSProperties } from "react";
import type { EngineDocument } from "../document/pdfEngine";
import { PX_PER_POINT, type PageBox as Box } from "./layout";
import { optionalContentOf } from "./optionalContent";
import { usePageOverlays } from "../document/pageOverlays";
import { PageRenderer } from "./pageRenderer";

interface Props {
  readonly docId: string;
  readonly pdfDoc: EngineDocument;
  readonly box: Box;
  readonly scale: number;
  readonly rotation: number;
  readonly visible: boolean;
  readonly primary: boolean;
  readonly layersVersion: number;
  readonly linkService: unknown;
}

export const PageBox = memo(function PageBox(props: Props) {
  const { docId, pdfDoc, box, scale, rotation, visible, primary, layersVersion, linkService } = props;
  const bitmapRef = useRef<HTMLDivElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  const formRef = useRef<HTMLDivElement>(null);
  const rendererRef = useRef<PageRenderer | null>(null);
  const overlays = usePageOverlays();

  useEffect(() => {
    const renderer = new PageRenderer({
      bitmapHost: bitmapRef.current!,
      textLayer: textRef.current!,
      formLayer: formRef.current!,
    });
    rendererRef.current = renderer;
    return () => {
      renderer.destroy();
      rendererRef.current = null;
    };
  }, []);

  const shown = useRef(false);
  useEffect(() => {
    // Pages outside the render zone have nothing to release twice.
    if (!visible && !shown.current) return;
    shown.current = visible;
    rendererRef.current?.update(
      visible
        ? { doc: pdfDoc, page: box.page, scale, rotation, optionalContent: optionalContentOf(pdfDoc), linkService }
        : null,
    );
  }, [pdfDoc, box.page, scale, rotation, visible, layersVersion, linkService]);

  const style = {
    left: box.x,
    top: box.y,
    width: box.width,
    height: box.height,
    "--scale-factor": scale * PX_PER_POINT,
  } as CSSProperties;

  return (
    <div className="nv-page" data-page={box.page} style={style}>
      <div className="nv-bitmap-host" ref={bitmapRef} />
      <div className="nv-text-layer" ref={textRef} />
      <div className="nv-form-layer" ref={formRef} hidden />
      {overlays.length > 0 && (
        <div className="nv-page-overlay">
          {overlays.map((Overlay, i) => (
            <Overlay key={i} docId={docId} pdfDoc={pdfDoc} box={box} scale={scale} rotation={rotation} visible={visible} primary={primary} />
          ))}
        </div>
      )}
    </div>
  );
});
