// The Comment tab's own groups: markup, drawing, measuring, inserting and stamping tools,
// colours and saving. The shell places them after its Tools group.
import { useRef, type ReactNode } from "react";
import { setTools, useCanUndo, useIsDirty, useTools } from "../../document/annotationStore";
import { HIGHLIGHT_PALETTE, PEN_PALETTE } from "../../document/annotationItems";
import { saveDocument } from "../../document/saving";
import { undoDocumentEdit } from "../../document/documentEdit";
import { chooseTool, isToolActive } from "../toolMode";
import { toolTexts } from "../toolTexts";
import { PICTURE_TYPES, pictureFromFile } from "../tools/pickPicture";
import { stampTexts, useTextTable, useTexts } from "../../i18n";
import { customStamps, useCustomStamps } from "../stamps/customStamps";
import { CustomStampsDialog, openStampDialog } from "../stamps/CustomStampsDialog";
import { messageDialog } from "../../document/bridge";
import { setCursorMode, useActiveDoc, useDocumentState } from "../../document/documentStore";
import { notify } from "../../document/toasts";
import { Column, ComingButton, LargeButton, RibbonGroup, SmallButton } from "../../kit/ribbonParts";
import { useStore } from "../../document/store";
import { exportComments, flattenComments, importComments, manageBusy, summarizeComments } from "../exchange/exchangeActions";

const UNITS = ["mm", "cm", "m", "km", "in", "ft"];
const STAMPS = ["approved", "draft", "confidential", "final", "void", "received"] as const;
const CUSTOM = "custom:";
const MANAGE = "manage:";

/** `signButton` is the Fill & Sign command that the shell brings from the signing feature. */
export function CommentGroups({ signButton }: { signButton?: ReactNode } = {}) {
  const t = useTextTable(toolTexts);
  const st = useTextTable(stampTexts);
  const custom = useCustomStamps();
  const doc = useActiveDoc();
  const mode = useDocumentState((s) => s.cursorMode);
  const tools = useTools();
  const none = !doc;
  const on = (m: string, variant: Parameters<typeof isToolActive>[3] = {}) => isToolActive(m, mode, tools, variant);
  const imageInput = useRef<HTMLInputElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const pickImage = async (file: File | undefined) => {
    if (!file) return;
    try {
      const picture = await pictureFromFile(file);
      setTools({ pendingImage: picture, selectedId: null });
      setCursorMode("image");
    } catch {
      await messageDialog(t.imageFailed, { kind: "error" }).catch(() => window.alert(t.imageFailed));
    }
  };
  const pickFile = async (file: File | undefined) => {
    if (!file) return;
    const data = new Uint8Array(await file.arrayBuffer());
    setTools({ pendingAttach: { name: file.name, mime: file.type, data }, selectedId: null });
    setCursorMode("attach");
  };

  return (
    <>
      <RibbonGroup label={t.groupMarkup}>
        <LargeButton icon="highlighter" label={t.highlight} title={t.highlightTitle} disabled={none} pressed={on("highlight", { markup: "highlight" })} onClick={() => chooseTool("highlight", { markup: "highlight" })} />
        <Column>
          <SmallButton icon="underline" label={t.underline} title={t.underlineTitle} disabled={none} pressed={on("highlight", { markup: "underline" })} onClick={() => chooseTool("highlight", { markup: "underline" })} />
          <SmallButton icon="strikeout" label={t.strikeout} title={t.strikeoutTitle} disabled={none} pressed={on("highlight", { markup: "strikeout" })} onClick={() => chooseTool("highlight", { markup: "strikeout" })} />
        </Column>
        <LargeButton icon="comment" label={t.note} title={t.noteTitle} disabled={none} pressed={on("note")} onClick={() => chooseTool("note")} />
        <LargeButton icon="typewriter" label={t.typewriter} title={t.typewriterTitle} disabled={none} pressed={on("textbox")} onClick={() => chooseTool("textbox")} />
      </RibbonGroup>
      <RibbonGroup label={t.groupDrawing}>
        <LargeButton icon="edit" label={t.pencil} title={t.pencilTitle} disabled={none} pressed={on("ink")} onClick={() => chooseTool("ink")} />
        <Column>
          <SmallButton icon="rectangle" label={t.rectangle} title={t.rectangleTitle} disabled={none} pressed={on("shape", { shape: "rect" })} onClick={() => chooseTool("shape", { shape: "rect" })} />
          <SmallButton icon="ellipse" label={t.ellipse} title={t.ellipseTitle} disabled={none} pressed={on("shape", { shape: "ellipse" })} onClick={() => chooseTool("shape", { shape: "ellipse" })} />
        </Column>
        <Column>
          <SmallButton icon="line" label={t.line} title={t.lineTitle} disabled={none} pressed={on("shape", { shape: "line" })} onClick={() => chooseTool("shape", { shape: "line" })} />
          <SmallButton icon="arrow" label={t.arrow} title={t.arrowTitle} disabled={none} pressed={on("shape", { shape: "arrow" })} onClick={() => chooseTool("shape", { shape: "arrow" })} />
        </Column>
        <Column>
          <SmallButton icon="polygon" label={t.polygon} title={t.polygonTitle} disabled={none} pressed={on("polygon", { polyCloud: false })} onClick={() => chooseTool("polygon", { polyCloud: false })} />
          <SmallButton icon="cloud" label={t.cloud} title={t.cloudTitle} disabled={none} pressed={on("polygon", { polyCloud: true })} onClick={() => chooseTool("polygon", { polyCloud: true })} />
        </Column>
        <LargeButton icon="callout" label={t.callout} title={t.calloutTitle} disabled={none} pressed={on("callout")} onClick={() => chooseTool("callout")} />
      </RibbonGroup>
      <RibbonGroup label={t.groupMeasure}>
        <LargeButton icon="ruler" label={t.distance} title={t.distanceTitle} disabled={none} pressed={on("measure", { measureMode: "distance" })} onClick={() => chooseTool("measure", { measureMode: "distance" })} />
        <Column>
          <SmallButton icon="perimeter" label={t.perimeter} title={t.perimeterTitle} disabled={none} pressed={on("measure", { measureMode: "perimeter" })} onClick={() => chooseTool("measure", { measureMode: "perimeter" })} />
          <SmallButton icon="area" label={t.area} title={t.areaTitle} disabled={none} pressed={on("measure", { measureMode: "area" })} onClick={() => chooseTool("measure", { measureMode: "area" })} />
        </Column>
        <Column>
          <label className="rb-inline-field" title={t.scaleTitle}>
            {t.scale} 1 :
            <input
              className="rb-field rb-scale-field"
              type="number"
              min={0.001}
              step="any"
              disabled={none}
              aria-label={t.scaleTitle}
              defaultValue={tools.measureScale.ratio}
              key={tools.measureScale.ratio}
              onChange={(e) => {
                const ratio = Number(e.target.value);
                if (ratio > 0) setTools({ measureScale: { ...tools.measureScale, ratio } });
              }}
              onKeyDown={(e) => e.stopPropagation()}
            />
          </label>
          <select
            className="rb-field"
            title={t.unitTitle}
            aria-label={t.unitTitle}
            disabled={none}
            value={tools.measureScale.unit}
            onChange={(e) => setTools({ measureScale: { ...tools.measureScale, unit: e.target.value } })}
            onKeyDown={(e) => e.stopPropagation()}
          >
            {UNITS.map((u) => (
              <option key={u} value={u}>
                {u}
              </option>
            ))}
          </select>
        </Column>
      </RibbonGroup>
      <RibbonGroup label={t.groupInsert}>
        <LargeButton icon="image" label={t.image} title={t.imageTitle} disabled={none} pressed={on("image")} onClick={() => imageInput.current?.click()} />
        <LargeButton icon="paperclip" label={t.attachFile} title={t.attachFileTitle} disabled={none} pressed={on("attach")} onClick={() => fileInput.current?.click()} />
        <LargeButton icon="link" label={t.link} title={t.linkTitle} disabled={none} pressed={on("link")} onClick={() => chooseTool("link")} />
        <input ref={imageInput} type="file" accept={PICTURE_TYPES} hidden onChange={(e) => void pickImage(e.target.files?.[0]).finally(() => (e.target.value = ""))} />
        <input ref={fileInput} type="file" hidden onChange={(e) => void pickFile(e.target.files?.[0]).finally(() => (e.target.value = ""))} />
      </RibbonGroup>
      <RibbonGroup label={t.groupFillSign}>
        <LargeButton icon="stamp" label={t.stamp} title={t.stampTitle} disabled={none} pressed={on("stamp")} onClick={() => chooseTool("stamp")} />
        <Column>
          <select
            className="rb-field"
            aria-label={t.stampList}
            title={t.stampTitle}
            disabled={none}
            value={customStamps.get(tools.customStampId) ? `${CUSTOM}${tools.customStampId}` : tools.stamp}
            onChange={(e) => {
              const value = e.target.value;
              if (value === MANAGE) return openStampDialog();
              if (value.startsWith(CUSTOM)) setTools({ customStampId: value.slice(CUSTOM.length) });
              else setTools({ stamp: value, customStampId: null });
              setCursorMode("stamp");
            }}
            onKeyDown={(e) => e.stopPropagation()}
          >
            {STAMPS.map((key) => (
              <option key={key} value={key}>
                {t.stamps[key]}
              </option>
            ))}
            {custom.length > 0 && (
              <optgroup label={st.customGroup}>
                {custom.map((c) => (
                  <option key={c.id} value={`${CUSTOM}${c.id}`}>
                    {c.label}
                  </option>
                ))}
              </optgroup>
            )}
            <option value={MANAGE}>{st.manage}</option>
          </select>
          <CustomStampsDialog />
        </Column>
        {signButton ?? <ComingButton icon="signature" label={t.sign} title={t.signTitle} />}
      </RibbonGroup>
      <RibbonGroup label={t.groupColor}>
        <Column>
          <Swatches palette={HIGHLIGHT_PALETTE} current={tools.color} disabled={none} onPick={(color) => setTools({ color })} />
          <Swatches palette={PEN_PALETTE} current={tools.penColor} disabled={none} label={t.penColor} onPick={(penColor) => setTools({ penColor })} />
        </Column>
      </RibbonGroup>
      <ManageGroup />
      <SaveGroup />
    </>
  );
}

function Swatches(props: { palette: typeof HIGHLIGHT_PALETTE; current: string; disabled: boolean; label?: string; onPick: (key: string) => void }) {
  const t = useTextTable(toolTexts);
  const names = t.colors as Record<string, string>;
  return (
    <div className="rb-swatches" role="group" aria-label={props.label}>
      {props.label && <span className="rb-swatch-label">{props.label}</span>}
      {Object.entries(props.palette).map(([key, c]) => (
        <button
          key={key}
          type="button"
          className={key === props.current ? "rb-swatch on" : "rb-swatch"}
          style={{ background: c.css }}
          title={names[key]}
          aria-label={names[key]}
          aria-pressed={key === props.current}
          disabled={props.disabled}
          onClick={() => props.onPick(key)}
        />
      ))}
    </div>
  );
}

function ManageGroup() {
  const t = useTextTable(toolTexts);
  const doc = useActiveDoc();
  const busy = useStore(manageBusy, (v) => v);
  const fdfInput = useRef<HTMLInputElement>(null);
  const off = !doc || busy;
  return (
    <RibbonGroup label={t.groupManage}>
      <Column>
        <SmallButton icon="up" label={t.exportComments} title={t.exportTitle} disabled={off} onClick={() => doc && void exportComments(doc.id)} />
        <SmallButton icon="open" label={t.importComments} title={t.importTitle} disabled={off} onClick={() => fdfInput.current?.click()} />
      </Column>
      <Column>
        <SmallButton icon="text" label={t.summarize} title={t.summarizeTitle} disabled={off} onClick={() => doc && void summarizeComments(doc.id)} />
        <SmallButton icon="pages" label={t.flatten} title={t.flattenTitle} disabled={off} onClick={() => doc && void flattenComments(doc.id)} />
      </Column>
      <input
        ref={fdfInput}
        type="file"
        accept=".fdf,application/vnd.fdf"
        hidden
        data-nv-fdf-input=""
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = "";
          if (file && doc) void importComments(doc.id, file);
        }}
      />
    </RibbonGroup>
  );
}

function SaveGroup() {
  const t = useTextTable(toolTexts);
  const x = useTexts();
  const doc = useActiveDoc();
  const id = doc?.id ?? "";
  const dirty = useIsDirty(id);
  const canUndo = useCanUndo(id);
  const undo = async () => {
    if (doc && (await undoDocumentEdit(doc.id))) notify(x.annot.undone);
  };
  return (
    <RibbonGroup label={t.groupSave}>
      <LargeButton icon="rotateLeft" label={t.undo} title={t.undoTitle} disabled={!doc || !canUndo} onClick={() => void undo()} />
      <LargeButton icon="save" label={t.save} title={t.saveTitle} disabled={!doc || !dirty} onClick={() => void saveDocument(false)} />
      <LargeButton icon="save" label={t.saveAs} title={t.saveAsTitle} disabled={!doc} onClick={() => void saveDocument(true)} />
    </RibbonGroup>
  );
}
