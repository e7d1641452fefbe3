// One page box: its size never depends on whether the page is drawn, so scrolling stays put.
// Outside the render zone a page is one empty element; its layers exist only near the view.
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
  const { box, scale, visible } = props;
  const style = {
    left: box.x,
    top: box.y,
    width: box.width,
    height: box.height,
    "--scale-factor": scale * PX_PER_POINT,
  } as CSSProperties;

  return (
    <div className="nv-page" data-page={box.page} style={style}>
      {visible && <PageLayers {...props} />}
    </div>
  );
});

/** The bitmap, text, form and overlay layers of a page in the render zone. */
function PageLayers(props: Props) {
  const { docId, pdfDoc, box, scale, rotation, primary, layersVersion, linkService } = props;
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
    // Leaving the zone unmounts the layers: the renderer stops and gives its bitmap back.
    return () => {
      renderer.destroy();
      rendererRef.current = null;
    };
  }, []);

  useEffect(() => {
    rendererRef.current?.update({
      doc: pdfDoc,
      page: box.page,
      scale,
      rotation,
      optionalContent: optionalContentOf(pdfDoc),
      linkService,
    });
  }, [pdfDoc, box.page, scale, rotation, layersVersion, linkService]);

  return (
    <>
      <div className="nv-bitmap-host" ref={bitmapRef} />
      <div className="nv-text-layer" ref={textRef} />
      <div className="nv-form-layer" ref={formRef} hidden />
      {overlays.length > 0 && (
        <div className="nv-page-overlay">
          {overlays.map((Overlay, i) => (
            <Overlay key={i} docId={docId} pdfDoc={pdfDoc} box={box} scale={scale} rotation={rotation} visible primary={primary} />
          ))}
        </div>
      )}
    </>
  );
}
