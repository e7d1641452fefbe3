// Writes Word packages: the editable document model with the pictures of its image-only pages,
// and the exact-layout document in which every page is a picture on a page of its own size.
import { zipSync, strToU8 } from "fflate";
import type { Block, DocumentModel, Family, OutRun, Paragraph, Table } from "./wordModel";

export const DOCX_MIME = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const NS_WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
const NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main";
const NS_PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture";
const NS_RELS = "http://schemas.openxmlformats.org/package/2006/relationships";
const NS_CT = "http://schemas.openxmlformats.org/package/2006/content-types";
const REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

const FONT: Record<Family, string> = { sans: "Arial", serif: "Times New Roman", mono: "Courier New" };

// Word refuses pages past 22 inches a side and fonts past 1638 points.
export const MAX_PAGE_TWIPS = 22 * 1440;
const MIN_PAGE_TWIPS = 144;
const MAX_HALF_POINTS = 1638 * 2;

export const twips = (pt: number) => Math.round(pt * 20);
export const halfPoints = (pt: number) => Math.min(MAX_HALF_POINTS, Math.max(2, Math.round(pt * 2)));
export const emu = (pt: number) => Math.round(pt * 12700);
const clampPage = (tw: number) => Math.min(MAX_PAGE_TWIPS, Math.max(MIN_PAGE_TWIPS, tw));

/** Removes what XML 1.0 cannot carry (controls other than TAB, LF, CR; U+FFFE, U+FFFF; lone surrogates) and escapes the rest. */
export function xmlText(text: string): string {
  return text
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/'/g, "&apos;")
    .replace(/"/g, "&quot;");
}

export interface PagePicture {
  readonly bytes: Uint8Array;
  /** Size of the page at scale 1, for the aspect ratio. */
  readonly width: number;
  readonly height: number;
}

// ---------------------------------------------------------------------------------------------

function runXml(run: OutRun, defaultFamily: Family): string {
  const props: string[] = [];
  if (run.family !== "mono" && run.family !== defaultFamily) {
    const f = FONT[run.family];
    props.push(`<w:rFonts w:ascii="${f}" w:hAnsi="${f}" w:cs="${f}" w:eastAsia="${f}"/>`);
  } else if (run.family === "mono" && defaultFamily !== "mono") {
    const f = FONT.mono;
    props.push(`<w:rFonts w:ascii="${f}" w:hAnsi="${f}" w:cs="${f}" w:eastAsia="${f}"/>`);
  }
  if (run.bold) props.push("<w:b/><w:bCs/>");
  if (run.italic) props.push("<w:i/><w:iCs/>");
  if (run.color) props.push(`<w:color w:val="${run.color}"/>`);
  if (run.condense) props.push(`<w:spacing w:val="${-twips(run.condense)}"/>`);
  const hp = halfPoints(run.fontSize);
  props.push(`<w:sz w:val="${hp}"/><w:szCs w:val="${hp}"/>`);
  const rPr = `<w:rPr>${props.join("")}</w:rPr>`;
  if (run.field === "PAGE") return `<w:fldSimple w:instr=" PAGE "><w:r>${rPr}<w:t>1</w:t></w:r></w:fldSimple>`;
  const pieces = run.text.replace(/[\r\n]/g, " ").split("\t");
  const body = pieces
    .map((piece, i) => (i > 0 ? "<w:tab/>" : "") + (piece ? `<w:t xml:space="preserve">${xmlText(piece)}</w:t>` : ""))
    .join("");
  return `<w:r>${rPr}${body}</w:r>`;
}

interface ParagraphContext {
  readonly defaultFamily: Family;
  readonly textWidth: number;
}

function paragraphXml(p: Paragraph, ctx: ParagraphContext, pageBreak = false, spaceBefore = p.spaceBefore): string {
  const pPr: string[] = [];
  if (pageBreak) pPr.push("<w:pageBreakBefore/>");
  const largest = Math.max(0, ...p.runs.map((r) => r.fontSize));
  const stops: { pos: number; kind: "left" | "right" }[] = [
    ...p.tabs.map((pos) => ({ pos, kind: "left" as const })),
    ...(p.rightTabs ?? []).map((pos) => ({ pos, kind: "right" as const })),
  ].sort((a, b) => a.pos - b.pos);
  const lastLeft = stops.map((s) => s.kind).lastIndexOf("left");
  if (lastLeft >= 0 && Math.abs(ctx.textWidth - stops[lastLeft].pos) <= largest) stops[lastLeft] = { pos: ctx.textWidth, kind: "right" };
  if (stops.length) pPr.push(`<w:tabs>${stops.map((s) => `<w:tab w:val="${s.kind}" w:pos="${Math.max(0, twips(s.pos))}"/>`).join("")}</w:tabs>`);
  pPr.push(`<w:spacing w:before="${twips(spaceBefore)}" w:after="0"/>`);
  const ind = [`w:left="${twips(p.indentLeft)}"`];
  if (p.indentRight) ind.push(`w:right="${twips(p.indentRight)}"`);
  if (p.firstLine > 0) ind.push(`w:firstLine="${twips(p.firstLine)}"`);
  else if (p.firstLine < 0) ind.push(`w:hanging="${twips(-p.firstLine)}"`);
  pPr.push(`<w:ind ${ind.join(" ")}/>`);
  pPr.push(`<w:jc w:val="${p.align}"/>`);
  return `<w:p><w:pPr>${pPr.join("")}</w:pPr>${p.runs.map((r) => runXml(r, ctx.defaultFamily)).join("")}</w:p>`;
}

const SPACER = (pageBreak: boolean) =>
  `<w:p><w:pPr>${pageBreak ? "<w:pageBreakBefore/>" : ""}<w:spacing w:before="0" w:after="0" w:line="20" w:lineRule="exact"/></w:pPr><w:r><w:rPr><w:sz w:val="2"/><w:szCs w:val="2"/></w:rPr></w:r></w:p>`;

function tableXml(t: Table, ctx: ParagraphContext): string {
  const cols = t.columnWidths.map(twips);
  const borders = ["top", "left", "bottom", "right", "insideH", "insideV"].map((b) => `<w:${b} w:val="nil"/>`).join("");
  const tblPr =
    `<w:tblPr><w:tblW w:w="${cols.reduce((a, b) => a + b, 0)}" w:type="dxa"/><w:tblInd w:w="${twips(t.indentLeft)}" w:type="dxa"/>` +
    `<w:tblBorders>${borders}</w:tblBorders><w:tblLayout w:type="fixed"/>` +
    `<w:tblCellMar><w:left w:w="0" w:type="dxa"/><w:right w:w="0" w:type="dxa"/></w:tblCellMar></w:tblPr>`;
  const grid = `<w:tblGrid>${cols.map((w) => `<w:gridCol w:w="${w}"/>`).join("")}</w:tblGrid>`;
  const rows = t.rows
    .map((row, ri) => {
      const cells = cols.map((w, ci) => {
        const paras = row[ci] ?? [];
        const inner = paras.length
          ? paras
              .map((p, pi) => paragraphXml(p, ctx, false, ri === 0 && pi === 0 ? Math.max(p.spaceBefore, t.spaceBefore) : p.spaceBefore))
              .join("")
          : `<w:p><w:pPr><w:spacing w:before="${ri === 0 ? twips(t.spaceBefore) : 0}" w:after="0"/></w:pPr></w:p>`;
        return `<w:tc><w:tcPr><w:tcW w:w="${w}" w:type="dxa"/></w:tcPr>${inner}</w:tc>`;
      });
      return `<w:tr>${cells.join("")}</w:tr>`;
    })
    .join("");
  return `<w:tbl>${tblPr}${grid}${rows}</w:tbl>`;
}

function inlinePicture(id: number, name: string, rel: string, cx: number, cy: number): string {
  return (
    `<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="${cx}" cy="${cy}"/>` +
    `<wp:docPr id="${id}" name="${xmlText(name)}"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect="1"/></wp:cNvGraphicFramePr>` +
    `<a:graphic><a:graphicData uri="${NS_PIC}"><pic:pic><pic:nvPicPr><pic:cNvPr id="${id}" name="${xmlText(name)}"/><pic:cNvPicPr><a:picLocks noChangeAspect="1"/></pic:cNvPicPr></pic:nvPicPr>` +
    `<pic:blipFill><a:blip r:embed="${rel}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>` +
    `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="${cx}" cy="${cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>`
  );
}

const documentRoot = (body: string) =>
  `${XML_HEAD}<w:document xmlns:w="${NS_W}" xmlns:r="${NS_R}" xmlns:wp="${NS_WP}" xmlns:a="${NS_A}" xmlns:pic="${NS_PIC}"><w:body>${body}</w:body></w:document>`;

const relationships = (rels: readonly { id: string; type: string; target: string }[]) =>
  `${XML_HEAD}<Relationships xmlns="${NS_RELS}">${rels.map((r) => `<Relationship Id="${r.id}" Type="${REL}/${r.type}" Target="${r.target}"/>`).join("")}</Relationships>`;

const ROOT_RELS = relationships([{ id: "rId1", type: "officeDocument", target: "word/document.xml" }]);

function contentTypes(overrides: readonly [string, string][], extraDefaults = ""): string {
  return (
    `${XML_HEAD}<Types xmlns="${NS_CT}"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>` +
    `<Default Extension="xml" ContentType="application/xml"/><Default Extension="jpeg" ContentType="image/jpeg"/>${extraDefaults}` +
    overrides.map(([part, type]) => `<Override PartName="${part}" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.${type}"/>`).join("") +
    "</Types>"
  );
}

function pageSize(width: number, height: number): string {
  const w = clampPage(twips(width));
  const h = clampPage(twips(height));
  return `<w:pgSz w:w="${w}" w:h="${h}"${w > h ? ' w:orient="landscape"' : ""}/>`;
}

function stylesXml(model: DocumentModel, sizeHalfPoints: number): string {
  const f = FONT[model.defaultFamily];
  return (
    `${XML_HEAD}<w:styles xmlns:w="${NS_W}"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="${f}" w:hAnsi="${f}" w:cs="${f}" w:eastAsia="${f}"/>` +
    `<w:sz w:val="${sizeHalfPoints}"/><w:szCs w:val="${sizeHalfPoints}"/><w:lang w:val="vi-VN"/></w:rPr></w:rPrDefault>` +
    `<w:pPrDefault><w:pPr><w:spacing w:before="0" w:after="0" w:line="${twips(model.lineSpacing)}" w:lineRule="atLeast"/></w:pPr></w:pPrDefault></w:docDefaults>` +
    `<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>` +
    `<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/><w:uiPriority w:val="99"/><w:semiHidden/><w:unhideWhenUsed/>` +
    `<w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="0" w:type="dxa"/><w:bottom w:w="0" w:type="dxa"/><w:right w:w="0" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style></w:styles>`
  );
}

function paragraphsOfModel(model: DocumentModel): Paragraph[] {
  const out: Paragraph[] = [];
  const visit = (b: Block) => {
    if (b.kind === "paragraph") out.push(b);
    else if (b.kind === "table") b.rows.forEach((r) => r.forEach((c) => c.forEach((p) => out.push(p))));
  };
  model.pages.forEach((p) => p.blocks.forEach(visit));
  if (model.header) out.push(model.header);
  if (model.footer) out.push(model.footer);
  return out;
}

/** The half-point size that carries the most characters; 22 without text. */
export function dominantHalfPoints(model: DocumentModel): number {
  const counts = new Map<number, number>();
  let best = 22;
  let most = 0;
  for (const p of paragraphsOfModel(model)) {
    for (const r of p.runs) {
      const hp = halfPoints(r.fontSize);
      const n = (counts.get(hp) ?? 0) + r.text.length;
      counts.set(hp, n);
      if (n > most) [best, most] = [hp, n];
    }
  }
  return best;
}

/**
 * The editable-text package. `pictures` holds the pictures of image-only pages by page index, and
 * `areas` the drawings of picture areas on text pages by their blocks' ids.
 */
export function writeEditableDocx(
  model: DocumentModel,
  pictures: ReadonlyMap<number, PagePicture>,
  pageLabel: (n: number) => string,
  areas: ReadonlyMap<string, PagePicture> = new Map(),
): Uint8Array {
  const first = model.pages.find((p) => !p.imageOnly) ?? model.pages[0] ?? { width: 595, height: 842 };
  const sectionWidth = Math.min(clampPage(twips(first.width)), MAX_PAGE_TWIPS) / 20;
  const sectionHeight = Math.min(clampPage(twips(first.height)), MAX_PAGE_TWIPS) / 20;
  const m = model.margins;
  const ctx: ParagraphContext = { defaultFamily: model.defaultFamily, textWidth: sectionWidth - m.left - m.right };
  const parts: string[] = [];
  const rels = [{ id: "rIdStyles", type: "styles", target: "styles.xml" }];
  const files: Record<string, Uint8Array> = {};
  model.pages.forEach((page, i) => {
    const breakBefore = i > 0;
    const picture = pictures.get(i);
    if (page.imageOnly && picture) {
      const n = i + 1;
      const aspect = picture.width / picture.height;
      let w = Math.max(1, sectionWidth - m.left - m.right);
      let h = w / aspect;
      const limit = (sectionHeight - m.top - m.bottom) * 0.98;
      if (h > limit) {
        h = Math.max(1, limit);
        w = h * aspect;
      }
      files[`word/media/page_${n}.jpeg`] = picture.bytes;
      rels.push({ id: `rIdImg${n}`, type: "image", target: `media/page_${n}.jpeg` });
      parts.push(
        `<w:p><w:pPr>${breakBefore ? "<w:pageBreakBefore/>" : ""}<w:spacing w:before="0" w:after="0" w:line="240" w:lineRule="auto"/><w:jc w:val="center"/></w:pPr>` +
          `${inlinePicture(n, pageLabel(n), `rIdImg${n}`, emu(w), emu(h))}</w:p>`,
      );
      return;
    }
    if (!page.blocks.length) {
      if (breakBefore) parts.push(SPACER(true));
      return;
    }
    page.blocks.forEach((block, bi) => {
      const prev = page.blocks[bi - 1];
      if (block.kind === "picture") {
        const drawn = areas.get(block.id);
        const pageBreak = bi === 0 && breakBefore;
        if (!drawn) {
          if (pageBreak) parts.push(SPACER(true));
          return;
        }
        const id = 10_000 + Object.keys(files).length;
        const name = `picture_${block.id}.jpeg`;
        files[`word/media/${name}`] = drawn.bytes;
        rels.push({ id: `rIdPic${block.id}`, type: "image", target: `media/${name}` });
        parts.push(
          `<w:p><w:pPr>${pageBreak ? "<w:pageBreakBefore/>" : ""}<w:spacing w:before="${pageBreak ? 0 : twips(block.spaceBefore)}" w:after="0" w:line="240" w:lineRule="auto"/>` +
            `<w:ind w:left="${twips(block.indentLeft)}"/><w:jc w:val="left"/></w:pPr>${inlinePicture(id, name, `rIdPic${block.id}`, emu(block.width), emu(block.height))}</w:p>`,
        );
        return;
      }
      if (block.kind === "table") {
        if (bi === 0 && breakBefore) parts.push(SPACER(true));
        else if (prev?.kind === "table") parts.push(SPACER(false));
        parts.push(tableXml(block, ctx));
      } else {
        const first = bi === 0;
        parts.push(paragraphXml(block, ctx, first && breakBefore, first && breakBefore ? 0 : block.spaceBefore));
      }
    });
  });
  if (!parts.length || parts[parts.length - 1].startsWith("<w:tbl>")) parts.push(SPACER(false));

  const overrides: [string, string][] = [
    ["/word/document.xml", "document.main+xml"],
    ["/word/styles.xml", "styles+xml"],
  ];
  const refs: string[] = [];
  // Each reference and relationship is written only together with the part it points at.
  if (model.header) {
    files["word/header1.xml"] = strToU8(`${XML_HEAD}<w:hdr xmlns:w="${NS_W}" xmlns:r="${NS_R}">${paragraphXml(model.header, ctx, false, 0)}</w:hdr>`);
    rels.push({ id: "rIdHeader1", type: "header", target: "header1.xml" });
    overrides.push(["/word/header1.xml", "header+xml"]);
    refs.push('<w:headerReference w:type="default" r:id="rIdHeader1"/>');
  }
  if (model.footer) {
    files["word/footer1.xml"] = strToU8(`${XML_HEAD}<w:ftr xmlns:w="${NS_W}" xmlns:r="${NS_R}">${paragraphXml(model.footer, ctx, false, 0)}</w:ftr>`);
    rels.push({ id: "rIdFooter1", type: "footer", target: "footer1.xml" });
    overrides.push(["/word/footer1.xml", "footer+xml"]);
    refs.push('<w:footerReference w:type="default" r:id="rIdFooter1"/>');
  }
  const sect =
    `<w:sectPr>${refs.join("")}${pageSize(first.width, first.height)}` +
    `<w:pgMar w:top="${twips(m.top)}" w:right="${twips(m.right)}" w:bottom="${twips(m.bottom)}" w:left="${twips(m.left)}" w:header="720" w:footer="720" w:gutter="0"/>` +
    (model.pageNumberStart !== undefined ? `<w:pgNumType w:start="${model.pageNumberStart}"/>` : "") +
    "</w:sectPr>";
  files["[Content_Types].xml"] = strToU8(contentTypes(overrides));
  files["_rels/.rels"] = strToU8(ROOT_RELS);
  files["word/_rels/document.xml.rels"] = strToU8(relationships(rels));
  files["word/document.xml"] = strToU8(documentRoot(parts.join("") + sect));
  files["word/styles.xml"] = strToU8(stylesXml(model, dominantHalfPoints(model)));
  return zipSync(files, { level: 6 });
}

// ---------------------------------------------------------------------------------------------
// Exact layout

const EXACT_MARGIN = 540;

function exactSection(picture: PagePicture): { sect: string; cx: number; cy: number } {
  const w = clampPage(twips(picture.width));
  const h = clampPage(twips(picture.height));
  // Small pages keep most of their area for the picture.
  const margin = Math.min(EXACT_MARGIN, Math.floor(Math.min(w, h) / 8));
  const aspect = picture.width / picture.height;
  let cxTw = w - 2 * margin;
  let cyTw = cxTw / aspect;
  // A little room below the picture keeps Word from pushing it onto a page of its own.
  const room = h - 2 * margin - 40;
  if (cyTw > room) {
    cyTw = room;
    cxTw = cyTw * aspect;
  }
  const sect =
    `<w:sectPr>${pageSize(w / 20, h / 20)}` +
    `<w:pgMar w:top="${margin}" w:right="${margin}" w:bottom="${margin}" w:left="${margin}" w:header="0" w:footer="0" w:gutter="0"/></w:sectPr>`;
  return { sect, cx: Math.max(1, Math.round(cxTw * 635)), cy: Math.max(1, Math.round(cyTw * 635)) };
}

/** The exact-layout package: one picture per page, each page with its own size within Word's limits. */
export function writeExactDocx(pictures: readonly PagePicture[], pageLabel: (n: number) => string): Uint8Array {
  const files: Record<string, Uint8Array> = {};
  const rels: { id: string; type: string; target: string }[] = [];
  const parts: string[] = [];
  let lastSect = "";
  pictures.forEach((picture, i) => {
    const n = i + 1;
    const { sect, cx, cy } = exactSection(picture);
    files[`word/media/image_${n}.jpeg`] = picture.bytes;
    rels.push({ id: `rIdImg${n}`, type: "image", target: `media/image_${n}.jpeg` });
    const last = i === pictures.length - 1;
    // Each page but the last ends its own section, which carries that page's size.
    parts.push(
      `<w:p><w:pPr><w:spacing w:before="0" w:after="0" w:line="240" w:lineRule="auto"/><w:jc w:val="center"/>${last ? "" : sect}</w:pPr>` +
        `${inlinePicture(n, pageLabel(n), `rIdImg${n}`, cx, cy)}</w:p>`,
    );
    if (last) lastSect = sect;
  });
  if (!parts.length) {
    parts.push("<w:p/>");
    lastSect = exactSection({ bytes: new Uint8Array(), width: 595, height: 842 }).sect;
  }
  files["[Content_Types].xml"] = strToU8(
    contentTypes([["/word/document.xml", "document.main+xml"]], '<Default Extension="jpg" ContentType="image/jpeg"/><Default Extension="png" ContentType="image/png"/>'),
  );
  files["_rels/.rels"] = strToU8(ROOT_RELS);
  files["word/_rels/document.xml.rels"] = strToU8(relationships(rels));
  files["word/document.xml"] = strToU8(documentRoot(parts.join("") + lastSect));
  return zipSync(files, { level: 6 });
}
