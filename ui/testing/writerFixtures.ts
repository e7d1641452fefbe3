// Source documents for the Word round trip, written as flat OpenDocument text so that
// LibreOffice, not our code, lays them out and prints them to PDF.

const esc = (s: string) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

const VIETNAMESE = [
  "Hà Nội là thủ đô của nước Cộng hòa Xã hội chủ nghĩa Việt Nam, nằm ở trung tâm đồng bằng sông Hồng.",
  "Thành phố có lịch sử hơn một nghìn năm, với nhiều di tích, phố cổ, hồ nước và những món ăn nổi tiếng như phở và bún chả.",
  "Người dân thường dậy sớm để tập thể dục quanh hồ Hoàn Kiếm trước khi bắt đầu một ngày làm việc bận rộn.",
];

const ENGLISH = [
  "The quarterly report summarises the results of every office and explains the main changes since the previous period.",
  "Sales grew in the northern region while costs stayed close to the plan, so the margin improved for the third time in a row.",
  "The board asks each team to review the figures below and to send its comments before the end of the month.",
];

// Headings differ from page to page without following the page number.
const HEADINGS = ["Báo cáo quý: miền Bắc", "Tổng kết năm của văn phòng", "Kế hoạch cho mùa xuân"];

export const TABLE = [
  ["Region", "Revenue", "Growth"],
  ["North", "1250", "12"],
  ["South", "980", "7"],
  ["Central", "640", "3"],
];

export const BULLETS = ["Review the budget for the new year", "Hire two more engineers for the support team", "Open the office in Đà Nẵng"];

function body(pages: number): string {
  const parts: string[] = [];
  for (let p = 0; p < pages; p++) {
    parts.push(`<text:h text:outline-level="1"${p ? ' text:style-name="Break"' : ""}>${esc(HEADINGS[p % HEADINGS.length])}</text:h>`);
    for (const s of [...ENGLISH, ...VIETNAMESE]) parts.push(`<text:p>${esc(s)}</text:p>`);
    parts.push(`<text:list text:style-name="L1">${BULLETS.map((b) => `<text:list-item><text:p>${esc(b)}</text:p></text:list-item>`).join("")}</text:list>`);
    parts.push(`<text:p>${esc(ENGLISH[p % ENGLISH.length])}</text:p>`);
    parts.push(
      `<table:table table:name="T${p}" table:style-name="Tbl"><table:table-column table:number-columns-repeated="3"/>` +
        TABLE.map((row) => `<table:table-row>${row.map((c) => `<table:table-cell office:value-type="string"><text:p>${esc(c)}</text:p></table:table-cell>`).join("")}</table:table-row>`).join("") +
        "</table:table>",
    );
    for (const s of VIETNAMESE) parts.push(`<text:p>${esc(s)}</text:p>`);
  }
  return parts.join("");
}

/** A report of `pages` sections, each starting a page, with a "Page N of M" footer on every page. */
export function reportFodt(pages = 3): string {
  return `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/></office:font-face-decls>
<office:styles><style:default-style style:family="paragraph"><style:text-properties style:font-name="Liberation Sans" fo:font-size="11pt"/></style:default-style></office:styles>
<office:automatic-styles>
<style:style style:name="Break" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
<style:style style:name="Tbl" style:family="table"><style:table-properties style:width="12cm" table:align="left"/></style:style>
<text:list-style style:name="L1"><text:list-level-style-bullet text:level="1" text:bullet-char="•"><style:list-level-properties text:space-before="0.6cm" text:min-label-width="0.6cm"/></text:list-level-style-bullet></text:list-style>
<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="1cm" fo:margin-left="2cm" fo:margin-right="2cm"/><style:footer-style><style:header-footer-properties fo:min-height="0.6cm"/></style:footer-style></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"><style:footer><text:p>Page <text:page-number text:select-page="current"/> of <text:page-count/></text:p></style:footer></style:master-page></office:master-styles>
<office:body><office:text>${body(pages)}</office:text></office:body></office:document>`;
}
