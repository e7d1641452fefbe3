// Create PDF from Images: a list of pictures in page order, the page layout, and a preview.
import { useRef, useState } from "react";
import { errorText } from "../../document/errorText";
import { useTextTable } from "../../i18n";
import { NumberField, PagesModal } from "../PagesModal";
import { isPictureFile, readPicture, type Picture } from "./pictureIntake";
import { closePicturesDialog, createPdfFromPictures } from "./picturesActions";
import { pictureLayout, type PictureLayoutOptions } from "./picturesPdf";
import { picturesTexts } from "./picturesTexts";

type Entry = Picture & { readonly id: number };
let nextId = 1;

export function CreatePdfDialog({ fromRibbon }: { fromRibbon: boolean }) {
  const x = useTextTable(picturesTexts);
  const [entries, setEntries] = useState<readonly Entry[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [layout, setLayout] = useState<PictureLayoutOptions>({ size: "a4", orientation: "auto", marginMm: 10 });
  const [reading, setReading] = useState(0);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);

  const add = async (files: readonly File[]) => {
    const wanted = files.filter(isPictureFile);
    if (wanted.length === 0) return;
    setReading((n) => n + 1);
    const failed: string[] = [];
    const read: Entry[] = [];
    for (const file of wanted) {
      try {
        read.push({ ...(await readPicture(file)), id: nextId++ });
      } catch {
        failed.push(file.name);
      }
    }
    setEntries((list) => [...list, ...read]);
    if (read.length) setSelected(read[read.length - 1].id);
    setProblem(failed.length ? x.couldNotRead(failed.join(", ")) : null);
    setReading((n) => n - 1);
  };

  const move = (index: number, delta: number) =>
    setEntries((list) => {
      const next = [...list];
      const [item] = next.splice(index, 1);
      next.splice(index + delta, 0, item);
      return next;
    });

  const create = async () => {
    if (busy || reading > 0 || entries.length === 0) return;
    setBusy(true);
    setProblem(null);
    try {
      await createPdfFromPictures(entries, layout, fromRibbon);
      closePicturesDialog();
    } catch (error) {
      setProblem(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const shown = entries.find((e) => e.id === selected) ?? entries[0];
  const sheet = shown ? pictureLayout(shown.width, shown.height, layout) : null;
  const fit = sheet ? Math.min(220 / sheet.pageWidth, 260 / sheet.pageHeight) : 1;

  return (
    <PagesModal
      title={x.createTitle}
      className="create-dialog"
      closeLabel={x.close}
      busy={busy}
      onClose={closePicturesDialog}
      onSubmit={() => void create()}
      footer={
        <>
          <span className="pages-hint create-count">{x.count(entries.length)}</span>
          <button type="button" disabled={busy} onClick={closePicturesDialog}>
            {x.cancel}
          </button>
          <button type="submit" className="primary" disabled={busy || reading > 0 || entries.length === 0}>
            {busy ? x.creating : x.create}
          </button>
        </>
      }
    >
      <div className="create-body">
        <div
          className="create-list"
          onDragOver={(e) => {
            e.preventDefault();
            e.stopPropagation();
          }}
          onDrop={(e) => {
            e.preventDefault();
            e.stopPropagation();
            void add([...e.dataTransfer.files]);
          }}
        >
          {entries.length === 0 && <p className="pages-hint">{x.dropHint}</p>}
          <ol>
            {entries.map((entry, i) => (
              <li key={entry.id} className={entry.id === shown?.id ? "on" : ""} onClick={() => setSelected(entry.id)}>
                <span>{i + 1}</span>
                <img src={entry.thumb} alt="" />
                <span className="create-name">{entry.name}</span>
                <span className="pages-hint">
                  {entry.width} × {entry.height}
                </span>
                <button type="button" aria-label={x.moveUp} title={x.moveUp} disabled={i === 0} onClick={() => move(i, -1)}>
                  ↑
                </button>
                <button type="button" aria-label={x.moveDown} title={x.moveDown} disabled={i === entries.length - 1} onClick={() => move(i, 1)}>
                  ↓
                </button>
                <button type="button" aria-label={x.remove} title={x.remove} onClick={() => setEntries((list) => list.filter((e) => e.id !== entry.id))}>
                  ×
                </button>
              </li>
            ))}
          </ol>
          <button type="button" onClick={() => input.current?.click()}>
            {x.addImages}
          </button>
          <input
            ref={input}
            type="file"
            hidden
            multiple
            accept="image/png,image/jpeg,image/webp,image/bmp,image/gif"
            onChange={(e) => {
              void add([...(e.currentTarget.files ?? [])]);
              e.currentTarget.value = "";
            }}
          />
        </div>
        <div className="create-side">
          <label>
            {x.pageSize}
            <select value={layout.size} onChange={(e) => setLayout((l) => ({ ...l, size: e.currentTarget.value as PictureLayoutOptions["size"] }))}>
              <option value="fit">{x.fit}</option>
              <option value="a4">A4</option>
              <option value="letter">Letter</option>
            </select>
          </label>
          <label>
            {x.orientation}
            <select
              value={layout.orientation}
              disabled={layout.size === "fit"}
              onChange={(e) => setLayout((l) => ({ ...l, orientation: e.currentTarget.value as PictureLayoutOptions["orientation"] }))}
            >
              <option value="auto">{x.auto}</option>
              <option value="portrait">{x.portrait}</option>
              <option value="landscape">{x.landscape}</option>
            </select>
          </label>
          <NumberField label={x.margin} value={layout.marginMm} min={0} max={50} onChange={(v) => setLayout((l) => ({ ...l, marginMm: v }))} />
          {shown && sheet && (
            <div className="create-sheet" style={{ width: sheet.pageWidth * fit, height: sheet.pageHeight * fit }}>
              <img
                src={shown.thumb}
                alt=""
                style={{ left: sheet.x * fit, bottom: sheet.y * fit, width: sheet.width * fit, height: sheet.height * fit }}
              />
            </div>
          )}
        </div>
      </div>
      {problem && (
        <p role="alert" className="error-text">
          {problem}
        </p>
      )}
    </PagesModal>
  );
}
