// The Organize tab's groups: which pages to act on, the page commands, and the page marks.
import { useActiveDoc } from "../document/documentStore";
import { frameExtras, useTextTable } from "../i18n";
import { Column, LargeButton, RibbonGroup } from "../kit/ribbonParts";
import { MarksGroup } from "./marks/MarksGroup";
import { chosenPages, organizePages, setRangeMode, setRangeText, useOrganizeRange, type OrganizeAction, type RangeMode } from "./organize/organizeActions";
import { pagesTexts } from "./pagesTexts";
import "./pages.css";

function RangeGroup() {
  const t = useTextTable(pagesTexts);
  const doc = useActiveDoc();
  const range = useOrganizeRange();
  const invalid = !!doc && range.mode === "custom" && chosenPages(range, doc) === null;
  const option = (mode: RangeMode, label: string) => (
    <label className="pg-range-option">
      <input type="radio" name="pg-range" checked={range.mode === mode} disabled={!doc} onChange={() => setRangeMode(mode)} />
      {label}
    </label>
  );
  return (
    <RibbonGroup label={t.groupRange}>
      <Column>
        {option("current", t.rangeCurrent)}
        {option("all", t.rangeAll)}
        <span className="pg-range-custom">
          {option("custom", t.rangeCustom)}
          <input
            className={invalid ? "rb-field pg-range-field invalid" : "rb-field pg-range-field"}
            type="text"
            aria-label={t.rangeCustom}
            aria-invalid={invalid}
            title={invalid ? t.rangeInvalid : t.rangeCustom}
            placeholder={t.rangePlaceholder}
            disabled={!doc}
            value={range.text}
            onFocus={() => setRangeMode("custom")}
            onChange={(e) => setRangeText(e.currentTarget.value)}
          />
        </span>
      </Column>
    </RibbonGroup>
  );
}

function PageCommands() {
  const x = useTextTable(frameExtras);
  const t = useTextTable(pagesTexts);
  const doc = useActiveDoc();
  const range = useOrganizeRange();
  const pages = doc ? chosenPages(range, doc) : null;
  const run = (action: OrganizeAction) => {
    if (doc && (pages || action === "insert")) void organizePages(doc.id, action, pages ?? []);
  };
  const off = !pages;
  return (
    <RibbonGroup label={x.groupPages}>
      <LargeButton icon="rotateLeft" label={x.rotatePagesLeft} title={t.rotateLeftTitle} disabled={off} onClick={() => run("rotateLeft")} />
      <LargeButton icon="rotateRight" label={x.rotatePagesRight} title={t.rotateRightTitle} disabled={off} onClick={() => run("rotateRight")} />
      <LargeButton icon="trash" label={x.deletePages} title={t.deleteTitle} disabled={off} onClick={() => run("delete")} />
      <LargeButton icon="pages" label={t.extract} title={t.extractTitle} disabled={off} onClick={() => run("extract")} />
      <LargeButton icon="file" label={x.insertPages} title={t.insertTitle} disabled={!doc} onClick={() => run("insert")} />
    </RibbonGroup>
  );
}

export function PagesGroups() {
  return (
    <>
      <RangeGroup />
      <PageCommands />
      <MarksGroup />
    </>
  );
}
