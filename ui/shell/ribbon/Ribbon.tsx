import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { frameExtras, useLanguage, useTextTable, useTexts } from "../../i18n";
import { toggleTheme, useAppState } from "../../document/appState";
import { openFilePage } from "../backstage/backstageStore";
import { useActiveDoc } from "../../document/documentStore";
import { Icon } from "../../kit/icons";
import { showShortcuts } from "../shortcutsStore";
import { lazyPart } from "../../kit/loadOnFirstUse";
import { HomeTab, ToolsGroup } from "./HomeTab";
import { arrowStep, fitRibbon, scrollArrows, type GroupWidths, type ScrollArrows } from "./ribbonFit";
import { ribbonTabs, selectRibbonTab, useRibbonTab, type RibbonTab } from "./ribbonTab";
import "./ribbon.css";

// The feature tabs' groups load when their tab is first shown.
const ViewTab = lazyPart(() => import("./ViewTab").then((m) => m.ViewTab));
const CommentGroups = lazyPart(() => import("../../annotations/ribbon/CommentGroups").then((m) => m.CommentGroups));
const RedactGroup = lazyPart(() => import("../../annotations/ribbon/RedactGroup").then((m) => m.RedactGroup));
const PagesGroups = lazyPart(() => import("../../pages/PagesGroups").then((m) => m.PagesGroups));
const SecurityGroup = lazyPart(() => import("../../security/SecurityGroup").then((m) => m.SecurityGroup));
const SignaturesGroup = lazyPart(() => import("../../signing/SignaturesGroup").then((m) => m.SignaturesGroup));
const FillSignButton = lazyPart(() => import("../../signing/FillSignButton").then((m) => m.FillSignButton));
const featureGroups = [ViewTab, CommentGroups, RedactGroup, PagesGroups, SecurityGroup, SignaturesGroup, FillSignButton];

// Every tab but Home and View opens with the Tools group, then the groups its features bring.
const bodies: Record<RibbonTab, () => ReactNode> = {
  home: () => <HomeTab />,
  comment: () => (
    <>
      <ToolsGroup />
      <CommentGroups signButton={<FillSignButton />} />
    </>
  ),
  organize: () => (
    <>
      <ToolsGroup />
      <PagesGroups />
    </>
  ),
  protect: () => (
    <>
      <ToolsGroup />
      <SecurityGroup />
      <RedactGroup />
      <SignaturesGroup />
    </>
  ),
  view: () => <ViewTab />,
};

export function Ribbon() {
  const t = useTexts();
  const x = useTextTable(frameExtras);
  const tab = useRibbonTab();
  const theme = useAppState((s) => s.theme);
  const doc = useActiveDoc();
  const language = useLanguage();
  // With a document open the feature tabs are a click away: their groups load now, so the click
  // shows them at once.
  const hasDocument = doc !== null && doc !== undefined;
  useEffect(() => {
    if (hasDocument) for (const group of featureGroups) void group.preload().catch(() => undefined);
  }, [hasDocument]);
  const tabLabel: Record<RibbonTab, string> = {
    home: t.ribbon.home,
    comment: t.annot.tab,
    organize: t.annot.organizeTab,
    protect: t.annot.protectTab,
    view: t.ribbon.view,
  };
  const themeLabel = theme === "dark" ? t.common.lightTheme : t.common.darkTheme;
  // Refit when what the body shows may have changed width.
  const fitKey = `${tab}|${language}|${doc ? String(doc.pageCount).length : "-"}`;
  return (
    <header className="ribbon" aria-label={x.ribbonLabel}>
      <div className="rb-head">
        <button type="button" className="rb-file" title={t.ribbon.fileTitle} onClick={openFilePage}>
          {t.ribbon.file}
        </button>
        <div className="rb-tabs" role="tablist">
          {ribbonTabs.map((id) => (
            <button key={id} type="button" role="tab" aria-selected={id === tab} className={id === tab ? "rb-tab on" : "rb-tab"} onClick={() => selectRibbonTab(id)}>
              {tabLabel[id]}
            </button>
          ))}
        </div>
        <span className="rb-spacer" />
        <button type="button" className="rb-head-button" title={t.ribbon.shortcuts} aria-label={t.ribbon.shortcuts} onClick={showShortcuts}>
          <Icon name="keyboard" size={18} />
        </button>
        <button type="button" className="rb-head-button" title={themeLabel} aria-label={themeLabel} onClick={toggleTheme}>
          <Icon name={theme === "dark" ? "sun" : "moon"} size={18} />
        </button>
      </div>
      <FittedBody fitKey={fitKey}>{bodies[tab]()}</FittedBody>
    </header>
  );
}

function measureGroups(groups: HTMLElement[]): number[] {
  return groups.map((g) => g.getBoundingClientRect().width);
}

/** Runs the fitting over the live DOM: measure each state, decide once, apply. */
function fitBody(scroller: HTMLElement, body: HTMLElement): boolean {
  const groups = [...body.querySelectorAll<HTMLElement>(":scope > .rb-group")];
  body.classList.remove("narrow");
  groups.forEach((g) => g.classList.remove("compact"));
  const normal = measureGroups(groups);
  const normalTotal = body.getBoundingClientRect().width;
  body.classList.add("narrow");
  const narrow = measureGroups(groups);
  const narrowTotal = body.getBoundingClientRect().width;
  groups.forEach((g) => g.classList.add("compact"));
  const compact = measureGroups(groups);
  groups.forEach((g) => g.classList.remove("compact"));
  const sum = (list: number[]) => list.reduce((a, b) => a + b, 0);
  const widths: GroupWidths[] = groups.map((g, i) => ({
    large: g.querySelectorAll(".rb-large").length,
    normal: normal[i],
    narrow: narrow[i],
    compact: compact[i],
  }));
  const decision = fitRibbon({
    box: scroller.clientWidth,
    groups: widths,
    chrome: { normal: normalTotal - sum(normal), narrow: narrowTotal - sum(narrow) },
  });
  body.classList.toggle("narrow", decision.narrow);
  for (const i of decision.compacted) groups[i].classList.add("compact");
  return decision.overflow;
}

/** The selected tab's body, fitted to the window width, with scroll arrows when it still overflows. */
function FittedBody({ fitKey, children }: { fitKey: string; children: ReactNode }) {
  const x = useTextTable(frameExtras);
  const scrollerRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [arrows, setArrows] = useState<ScrollArrows>({ left: false, right: false });

  const updateArrows = useCallback(() => {
    const s = scrollerRef.current;
    if (!s) return;
    const next = scrollArrows(s.scrollLeft, s.scrollWidth, s.clientWidth);
    setArrows((old) => (old.left === next.left && old.right === next.right ? old : next));
  }, []);

  const fit = useCallback(() => {
    const scroller = scrollerRef.current;
    const body = bodyRef.current;
    if (!scroller || !body) return;
    const overflow = fitBody(scroller, body);
    if (!overflow) scroller.scrollLeft = 0;
    scroller.dataset.overflow = String(overflow);
    updateArrows();
  }, [updateArrows]);

  useLayoutEffect(() => {
    if (scrollerRef.current) scrollerRef.current.scrollLeft = 0;
    fit();
  }, [fitKey, fit]);

  useEffect(() => {
    const scroller = scrollerRef.current;
    const body = bodyRef.current;
    if (!scroller || !body) return;
    let width = scroller.clientWidth;
    let frame = 0;
    const later = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(fit);
    };
    const resize = new ResizeObserver(() => {
      if (Math.abs(scroller.clientWidth - width) < 1) return;
      width = scroller.clientWidth;
      later();
    });
    resize.observe(scroller);
    // Our own marks are class changes; only content changes come through here.
    const mutation = new MutationObserver(later);
    mutation.observe(body, { childList: true, subtree: true, characterData: true });
    // Labels change width once web fonts arrive.
    void document.fonts?.ready.then(later);
    return () => {
      cancelAnimationFrame(frame);
      resize.disconnect();
      mutation.disconnect();
    };
  }, [fit]);

  const scrollBy = (direction: number) => {
    const s = scrollerRef.current;
    if (s) s.scrollBy({ left: direction * arrowStep(s.clientWidth), behavior: "smooth" });
  };

  return (
    <div className="rb-box">
      <div
        ref={scrollerRef}
        className="rb-scroller"
        onScroll={updateArrows}
        onWheel={(e) => {
          if (e.shiftKey || e.deltaY === 0) return;
          e.currentTarget.scrollLeft += e.deltaY;
        }}
      >
        <div ref={bodyRef} className="rb-body">
          {children}
        </div>
      </div>
      {arrows.left && (
        <button type="button" className="rb-arrow rb-arrow-left" title={x.scrollLeft} aria-label={x.scrollLeft} onClick={() => scrollBy(-1)}>
          <Icon name="prev" size={16} />
        </button>
      )}
      {arrows.right && (
        <button type="button" className="rb-arrow rb-arrow-right" title={x.scrollRight} aria-label={x.scrollRight} onClick={() => scrollBy(1)}>
          <Icon name="next" size={16} />
        </button>
      )}
    </div>
  );
}
