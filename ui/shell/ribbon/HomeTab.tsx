import { frameExtras, useTextTable, useTexts, viewExtras } from "../../i18n";
import { LOUPE_ZOOMS, useLoupeZoom } from "../../view/loupeZoom";
import { FindButtons, FindField } from "../../view/search/FindControls";
import * as view from "../../view/viewActions";
import { canGoBack, canGoForward } from "../../view/viewOps";
import { openBackstage } from "../backstage/backstageStore";
import type { CursorMode, DocumentRecord } from "../../document/documentRecord";
import { setCursorMode, useActiveDoc, useDocumentState } from "../../document/documentStore";
import { PageField, ZoomField } from "./fields";
import { PrintButton } from "../../print/PrintButton";
import { Column, LargeButton, RibbonGroup, Row, SmallButton } from "../../kit/ribbonParts";
import { FromImagesButton, ToImagesButton } from "../../pages/ScanGroupButtons";
import { ConvertButtons } from "../../convert/ConvertButtons";
import { OcrButton } from "../../convert/ocr/OcrButton";
import { EditTextButton } from "../../annotations/ribbon/EditTextButton";

/** Hand and Select, on every tab. */
export function HandSelect({ doc, mode }: { doc: DocumentRecord | undefined; mode: CursorMode }) {
  const t = useTexts();
  return (
    <>
      <LargeButton icon="hand" label={t.ribbon.hand} title={t.ribbon.handTitle} disabled={!doc} pressed={mode === "hand"} onClick={() => setCursorMode("hand")} />
      <LargeButton icon="select" label={t.ribbon.select} title={t.ribbon.selectTitle} disabled={!doc} pressed={mode === "select"} onClick={() => setCursorMode("select")} />
    </>
  );
}

export function ToolsGroup() {
  const t = useTexts();
  const doc = useActiveDoc();
  const mode = useDocumentState((s) => s.cursorMode);
  return (
    <RibbonGroup label={t.ribbon.groupTools}>
      <HandSelect doc={doc} mode={mode} />
    </RibbonGroup>
  );
}

/** Pressing an active tool again goes back to Select. */
const toggleTool = (mode: CursorMode, current: CursorMode) => setCursorMode(current === mode ? "select" : mode);

export function HomeTab() {
  const t = useTexts();
  const v = useTextTable(viewExtras);
  const x = useTextTable(frameExtras);
  const doc = useActiveDoc();
  const mode = useDocumentState((s) => s.cursorMode);
  const loupeZoom = useLoupeZoom();
  const none = !doc;
  const atFirst = !doc || doc.currentPage <= 1;
  const atLast = !doc || doc.currentPage >= doc.pageCount;
  const actual = !!doc && doc.zoomMode === "custom" && Math.abs(doc.scale - 1) < 0.001;
  return (
    <>
      <RibbonGroup label={t.ribbon.groupTools}>
        <HandSelect doc={doc} mode={mode} />
        <LargeButton icon="snapshot" label={t.ribbon.snapshot} title={t.ribbon.snapshotTitle} disabled={none} pressed={mode === "snapshot"} onClick={() => setCursorMode("snapshot")} />
        <LargeButton icon="loupe" label={v.loupe} title={v.loupeTitle} disabled={none} pressed={mode === "loupe"} onClick={() => toggleTool("loupe", mode)} />
        <Column>
          <select
            className="rb-select"
            aria-label={v.loupeZoom}
            title={v.loupeZoom}
            disabled={none}
            value={loupeZoom}
            onChange={(e) => view.chooseLoupeZoom(Number(e.currentTarget.value))}
          >
            {LOUPE_ZOOMS.map((z) => (
              <option key={z} value={z}>
                {z}×
              </option>
            ))}
          </select>
        </Column>
        <LargeButton icon="marquee" label={v.marquee} title={v.marqueeTitle} disabled={none} pressed={mode === "marquee"} onClick={() => toggleTool("marquee", mode)} />
        <EditTextButton />
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupZoom}>
        <Column>
          <Row>
            <SmallButton icon="zoomOut" label={t.common.zoomOut} disabled={none} onClick={() => view.zoomOut()} />
            <ZoomField doc={doc} />
            <SmallButton icon="zoomIn" label={t.common.zoomIn} disabled={none} onClick={() => view.zoomIn()} />
          </Row>
          <Row>
            <button type="button" className={actual ? "rb-text on" : "rb-text"} title={t.ribbon.actualSizeTitle} aria-pressed={actual} disabled={none} onClick={view.actualSize}>
              100%
            </button>
          </Row>
        </Column>
        <LargeButton icon="fitPage" label={t.ribbon.fitPage} title={t.ribbon.fitPageTitle} disabled={none} pressed={doc?.zoomMode === "fitPage"} onClick={() => view.setZoomMode("fitPage")} />
        <LargeButton icon="fitWidth" label={t.ribbon.fitWidth} title={t.ribbon.fitWidthTitle} disabled={none} pressed={doc?.zoomMode === "fitWidth"} onClick={() => view.setZoomMode("fitWidth")} />
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupRotate}>
        <LargeButton icon="rotateLeft" label={t.ribbon.rotateLeft} title={t.ribbon.rotateLeftTitle} disabled={none} onClick={() => view.rotateCounterClockwise()} />
        <LargeButton icon="rotateRight" label={t.ribbon.rotateRight} title={t.ribbon.rotateRightTitle} disabled={none} onClick={() => view.rotateClockwise()} />
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupGoTo}>
        <Column>
          <Row>
            <SmallButton icon="first" label={t.ribbon.firstPage} disabled={atFirst} onClick={() => view.goToPage(1, "jump")} />
            <SmallButton icon="prev" label={t.ribbon.prevPage} disabled={atFirst} onClick={() => doc && view.goToPage(doc.currentPage - 1, "step")} />
            <PageField doc={doc} />
            <SmallButton icon="next" label={t.ribbon.nextPage} disabled={atLast} onClick={() => doc && view.goToPage(doc.currentPage + 1, "step")} />
            <SmallButton icon="last" label={t.ribbon.lastPage} disabled={atLast} onClick={() => doc && view.goToPage(doc.pageCount, "jump")} />
          </Row>
          <Row>
            <SmallButton icon="back" label={v.back} title={v.backTitle} disabled={!canGoBack(doc)} onClick={() => view.goBack()} />
            <SmallButton icon="forward" label={v.forward} title={v.forwardTitle} disabled={!canGoForward(doc)} onClick={() => view.goForward()} />
          </Row>
        </Column>
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupFind}>
        <Column>
          <FindField />
          <Row>
            <FindButtons />
          </Row>
        </Column>
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupConvert}>
        <Column>
          <ConvertButtons openPage={() => openBackstage("convert")} />
        </Column>
      </RibbonGroup>

      <RibbonGroup label={x.groupScan}>
        <Column>
          <Row>
            <OcrButton />
            <FromImagesButton />
          </Row>
          <Row>
            <ToImagesButton />
          </Row>
        </Column>
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupFile}>
        <LargeButton icon="open" label={t.ribbon.open} title={t.ribbon.openTitle} onClick={() => openBackstage("open")} />
        <PrintButton />
      </RibbonGroup>
    </>
  );
}
