// Fill & Sign: a signature picture drawn, typed or taken from a file, trimmed to its ink, kept
// among the saved signatures and handed to the signature tool for one click on the page.
import { useEffect, useRef, useState } from "react";
import { setTools } from "../document/annotationStore";
import { setCursorMode } from "../document/documentStore";
import { notify } from "../document/toasts";
import { signTexts, useTextTable } from "../i18n";
import { forgetSignature, rememberSignature, useSavedSignatures, type SignaturePicture } from "./savedSignatures";
import { INK, STORED_MAX, checkPictureSize, fitScale, inkBox, strokeWidth, whiteToTransparent } from "./signatureImage";
import { signUi, useSignUi } from "./signSession";
import "./signing.css";
import { Modal } from "../kit/Modal";

/** The typed signature's fonts: the system's script fonts, then ours, then NotoSans for letters ours lacks. */
export const SCRIPT_FONTS = `"Segoe Script", "Lucida Handwriting", "Brush Script MT", "Nivra Script", "Nivra Script Fallback", cursive`;

type Tab = "draw" | "type" | "image";

/** The trimmed picture of a canvas, or null when it holds no ink. */
function trimmed(canvas: HTMLCanvasElement): SignaturePicture | null {
  const ctx = canvas.getContext("2d")!;
  const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
  const box = inkBox(data, canvas.width, canvas.height);
  if (!box) return null;
  const out = document.createElement("canvas");
  out.width = box.width;
  out.height = box.height;
  out.getContext("2d")!.drawImage(canvas, box.x, box.y, box.width, box.height, 0, 0, box.width, box.height);
  return { dataUrl: out.toDataURL("image/png"), aspect: box.width / box.height };
}

/** A copy within 1200 × 300 for storage. */
async function storedCopy(picture: SignaturePicture): Promise<SignaturePicture> {
  const img = new Image();
  img.src = picture.dataUrl;
  await img.decode();
  const k = fitScale(img.naturalWidth, img.naturalHeight, STORED_MAX);
  if (k >= 1) return picture;
  const c = document.createElement("canvas");
  c.width = Math.max(1, Math.round(img.naturalWidth * k));
  c.height = Math.max(1, Math.round(img.naturalHeight * k));
  c.getContext("2d")!.drawImage(img, 0, 0, c.width, c.height);
  return { dataUrl: c.toDataURL("image/png"), aspect: picture.aspect };
}

export function typedSignature(text: string): SignaturePicture | null {
  const value = text.trim();
  if (!value) return null;
  const c = document.createElement("canvas");
  c.width = 1200;
  c.height = 300;
  const ctx = c.getContext("2d")!;
  ctx.fillStyle = INK;
  ctx.textBaseline = "middle";
  ctx.font = `120px ${SCRIPT_FONTS}`;
  // Squeezed, never cut, when longer than the canvas.
  ctx.fillText(value, 30, 150, 1140);
  return trimmed(c);
}

export async function pictureFromFile(bytes: Uint8Array): Promise<SignaturePicture | null> {
  checkPictureSize(bytes);
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes.slice().buffer]));
  } catch {
    throw new Error("IMAGE_UNREADABLE");
  }
  const k = Math.min(1, 1200 / Math.max(bitmap.width, bitmap.height));
  const c = document.createElement("canvas");
  c.width = Math.max(1, Math.round(bitmap.width * k));
  c.height = Math.max(1, Math.round(bitmap.height * k));
  const ctx = c.getContext("2d")!;
  ctx.drawImage(bitmap, 0, 0, c.width, c.height);
  bitmap.close();
  const image = ctx.getImageData(0, 0, c.width, c.height);
  whiteToTransparent(image.data);
  ctx.putImageData(image, 0, 0);
  return trimmed(c);
}

/** The picture goes first among the saved ones and waits for a click on the page. */
async function usePicture(picture: SignaturePicture): Promise<void> {
  const t = signTexts();
  signUi.set((s) => ({ ...s, addingPicture: false }));
  const outcome = rememberSignature(await storedCopy(picture).catch(() => picture));
  setTools({ pendingSignature: picture, selectedId: null });
  setCursorMode("signature");
  notify(t.placeHint);
  if (outcome === "droppedOldest") notify(t.storageFull);
  if (outcome === "notStored") notify(t.storageFailed, "error");
}

export function AddSignatureDialog() {
  const open = useSignUi((s) => s.addingPicture);
  return open ? <AddSignatureBody /> : null;
}

function DrawPad({ onInk }: { onInk: (canvas: HTMLCanvasElement | null) => void }) {
  const t = useTextTable(signTexts);
  const canvas = useRef<HTMLCanvasElement>(null);
  const last = useRef<{ x: number; y: number } | null>(null);
  const [empty, setEmpty] = useState(true);
  useEffect(() => {
    const c = canvas.current!;
    const ratio = window.devicePixelRatio || 1;
    const r = c.getBoundingClientRect();
    c.width = Math.round(r.width * ratio);
    c.height = Math.round(r.height * ratio);
    const ctx = c.getContext("2d")!;
    ctx.scale(ratio, ratio);
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.strokeStyle = INK;
  }, []);
  const point = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const clear = () => {
    const c = canvas.current!;
    c.getContext("2d")!.clearRect(0, 0, c.width, c.height);
    setEmpty(true);
    onInk(null);
  };
  return (
    <div>
      <p className="nv-sign-note">{t.drawHint}</p>
      <canvas
        ref={canvas}
        className="nv-sign-pad"
        data-draw-pad
        onPointerDown={(e) => {
          e.currentTarget.setPointerCapture(e.pointerId);
          last.current = point(e);
        }}
        onPointerMove={(e) => {
          if (!last.current) return;
          const p = point(e);
          const ctx = e.currentTarget.getContext("2d")!;
          ctx.lineWidth = strokeWidth(e.pointerType, e.pressure);
          ctx.beginPath();
          ctx.moveTo(last.current.x, last.current.y);
          ctx.lineTo(p.x, p.y);
          ctx.stroke();
          last.current = p;
          if (empty) setEmpty(false);
          onInk(e.currentTarget);
        }}
        onPointerUp={() => (last.current = null)}
        onPointerCancel={() => (last.current = null)}
      />
      <button type="button" disabled={empty} onClick={clear}>
        {t.clear}
      </button>
    </div>
  );
}

function AddSignatureBody() {
  const t = useTextTable(signTexts);
  const saved = useSavedSignatures();
  const [tab, setTab] = useState<Tab>("draw");
  const [typed, setTyped] = useState("");
  const [filePicture, setFilePicture] = useState<SignaturePicture | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const pad = useRef<HTMLCanvasElement | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const close = () => signUi.set((s) => ({ ...s, addingPicture: false }));

  useEffect(() => {
    // The canvas draws with whatever is loaded: make sure the script font is.
    void document.fonts?.load(`120px "Nivra Script"`).catch(() => undefined);
  }, []);

  const place = async () => {
    const picture = tab === "draw" ? (pad.current ? trimmed(pad.current) : null) : tab === "type" ? typedSignature(typed) : filePicture;
    if (!picture) {
      setProblem(t.nothingToUse);
      return;
    }
    await usePicture(picture);
  };

  return (
    <Modal className="nv-sign-dialog" aria-labelledby="nv-add-sig-title" data-add-signature onClose={close}>
      <header>
        <h2 id="nv-add-sig-title">{t.addTitle}</h2>
      </header>
      {saved.length > 0 && (
        <section className="nv-sign-section">
          <h3>{t.savedList}</h3>
          <div className="nv-sign-saved">
            {saved.map((p) => (
              <span key={p.dataUrl} className="nv-sign-saved-item">
                <button type="button" data-saved-signature onClick={() => void usePicture(p)}>
                  <img src={p.dataUrl} alt="" />
                </button>
                <button type="button" className="nv-sign-remove" title={t.removeSaved} aria-label={t.removeSaved} onClick={() => forgetSignature(p.dataUrl)}>
                  ×
                </button>
              </span>
            ))}
          </div>
        </section>
      )}
      <div role="tablist" className="nv-sign-tabs">
        {(["draw", "type", "image"] as const).map((k) => (
          <button
            key={k}
            type="button"
            role="tab"
            aria-selected={tab === k}
            onClick={() => {
              setTab(k);
              setProblem(null);
            }}
          >
            {k === "draw" ? t.tabDraw : k === "type" ? t.tabType : t.tabImage}
          </button>
        ))}
      </div>
      {tab === "draw" && <DrawPad onInk={(c) => (pad.current = c)} />}
      {tab === "type" && (
        <div>
          <input type="text" className="nv-sign-typed" style={{ fontFamily: SCRIPT_FONTS }} placeholder={t.typePlaceholder} value={typed} data-typed-signature onChange={(e) => setTyped(e.target.value)} />
        </div>
      )}
      {tab === "image" && (
        <div>
          <p className="nv-sign-note">{t.imageHint}</p>
          <button type="button" onClick={() => fileInput.current?.click()}>
            {t.chooseImage}
          </button>
          {filePicture && <img className="nv-sign-file-preview" src={filePicture.dataUrl} alt="" />}
          <input
            ref={fileInput}
            type="file"
            hidden
            accept="image/png,image/jpeg,.png,.jpg,.jpeg"
            data-signature-image
            onChange={(e) => {
              const chosen = e.target.files?.[0];
              e.target.value = "";
              if (!chosen) return;
              setProblem(null);
              void chosen
                .arrayBuffer()
                .then((b) => pictureFromFile(new Uint8Array(b)))
                .then(setFilePicture, (err: unknown) => {
                  setFilePicture(null);
                  setProblem(err instanceof Error && err.message === "IMAGE_TOO_LARGE" ? t.imageTooLarge : t.imageUnreadable);
                });
            }}
          />
        </div>
      )}
      {problem && (
        <p className="error-text" role="alert">
          {problem}
        </p>
      )}
      <footer>
        <button type="button" className="primary" data-place-signature onClick={() => void place()}>
          {t.place}
        </button>
        <button type="button" onClick={close}>
          {t.cancel}
        </button>
      </footer>
    </Modal>
  );
}

/** The Sign command of the Fill & Sign group. */
export function openAddSignature(): void {
  signUi.set((s) => ({ ...s, addingPicture: true }));
}
