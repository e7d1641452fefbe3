import { useTexts } from "../../i18n";
import { toggleContentMode } from "../../view/textflow/contentMode";
import { ReadAloudGroup } from "../../view/textflow/ReadAloudGroup";
import * as view from "../../view/viewActions";
import { setAutoScrollSpeed, toggleAutoScroll, toggleNight, useAppState } from "../../document/appState";
import { openDefaultAppSettings } from "../defaultApp";
import { setIsSidebarOpen, useActiveDoc, useDocumentState } from "../../document/documentStore";
import { layoutOrder } from "../statusbar/StatusBar";
import { toggleFullscreen, toggleReadMode } from "../viewModes";
import { HandSelect } from "./HomeTab";
import { Column, LargeButton, RibbonGroup, SmallButton } from "../../kit/ribbonParts";

export function ViewTab() {
  const t = useTexts();
  const doc = useActiveDoc();
  const mode = useDocumentState((s) => s.cursorMode);
  const sidebarOpen = useDocumentState((s) => s.isSidebarOpen);
  const app = useAppState((s) => s);
  const none = !doc;
  return (
    <>
      <RibbonGroup label={t.ribbon.groupTools}>
        <HandSelect doc={doc} mode={mode} />
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupViews}>
        <LargeButton icon="readMode" label={t.ribbon.readMode} title={t.ribbon.readModeTitle} disabled={none} pressed={app.readMode && !app.fullscreen} onClick={toggleReadMode} />
        <LargeButton icon="fullScreen" label={t.ribbon.fullScreen} title={t.ribbon.fullScreenTitle} disabled={none} pressed={app.fullscreen} onClick={toggleFullscreen} />
        <LargeButton icon="reflow" label={t.ribbon.reflow} title={t.ribbon.reflowTitle} disabled={none} pressed={doc?.view.contentMode === "reflow"} onClick={() => toggleContentMode("reflow")} />
        <LargeButton icon="textViewer" label={t.ribbon.textViewer} title={t.ribbon.textViewerTitle} disabled={none} pressed={doc?.view.contentMode === "text"} onClick={() => toggleContentMode("text")} />
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupPageDisplay}>
        {layoutOrder.map((layout, i) => (
          <LargeButton
            key={layout}
            icon={layout}
            label={t.common.layouts[layout]}
            title={`${t.common.layouts[layout]} (Ctrl+Shift+${i + 1})`}
            disabled={none}
            pressed={doc?.view.layout === layout && doc.view.contentMode === "page"}
            onClick={() => view.updateView({ layout, contentMode: "page" })}
          />
        ))}
        <Column>
          <SmallButton icon="cover" label={t.ribbon.coverPage} title={t.ribbon.coverPageTitle} disabled={none} pressed={!!doc?.view.coverPage} onClick={() => doc && view.updateView({ coverPage: !doc.view.coverPage })} />
          <SmallButton icon="split" label={t.ribbon.split} title={t.ribbon.splitTitle} disabled={none} pressed={!!doc?.view.split} onClick={() => doc && view.updateView({ split: !doc.view.split })} />
        </Column>
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupAssistant}>
        <LargeButton icon="reverse" label={t.ribbon.reverse} title={t.ribbon.reverseTitle} disabled={none} pressed={!!doc?.view.reverse} onClick={() => doc && view.updateView({ reverse: !doc.view.reverse })} />
        <LargeButton icon="night" label={t.ribbon.night} title={t.ribbon.nightTitle} pressed={app.nightMode} onClick={toggleNight} />
        <LargeButton icon="autoScroll" label={t.ribbon.autoScroll} title={t.ribbon.autoScrollTitle} disabled={none} pressed={app.autoScroll} onClick={toggleAutoScroll} />
        <Column>
          <label className="rb-speed" title={t.ribbon.speedTitle}>
            <span>{t.ribbon.speed}</span>
            <input type="range" min={1} max={10} step={1} value={app.autoScrollSpeed} aria-label={t.ribbon.speedTitle} onChange={(e) => setAutoScrollSpeed(Number(e.currentTarget.value))} />
            <output>{app.autoScrollSpeed}</output>
          </label>
        </Column>
      </RibbonGroup>

      <ReadAloudGroup />

      <RibbonGroup label={t.ribbon.groupRotateView}>
        <LargeButton icon="rotateLeft" label={t.ribbon.rotateLeft} title={t.ribbon.rotateLeftTitle} disabled={none} onClick={() => view.rotateCounterClockwise()} />
        <LargeButton icon="rotateRight" label={t.ribbon.rotateRight} title={t.ribbon.rotateRightTitle} disabled={none} onClick={() => view.rotateClockwise()} />
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupZoom}>
        <LargeButton icon="fitPage" label={t.ribbon.fitPage} title={t.ribbon.fitPageTitle} disabled={none} pressed={doc?.zoomMode === "fitPage"} onClick={() => view.setZoomMode("fitPage")} />
        <LargeButton icon="fitWidth" label={t.ribbon.fitWidth} title={t.ribbon.fitWidthTitle} disabled={none} pressed={doc?.zoomMode === "fitWidth"} onClick={() => view.setZoomMode("fitWidth")} />
        <LargeButton icon="fitVisible" label={t.ribbon.fitVisible} title={t.ribbon.fitVisibleTitle} disabled={none} pressed={doc?.zoomMode === "fitVisible"} onClick={() => view.setZoomMode("fitVisible")} />
      </RibbonGroup>

      <RibbonGroup label={t.ribbon.groupWindow}>
        <LargeButton icon="navPanel" label={t.ribbon.navPanel} title={t.ribbon.navPanelTitle} pressed={sidebarOpen} onClick={() => setIsSidebarOpen()} />
        <LargeButton icon="defaultApp" label={t.ribbon.defaultApp} title={t.ribbon.defaultAppTitle} onClick={() => void openDefaultAppSettings()} />
      </RibbonGroup>
    </>
  );
}
