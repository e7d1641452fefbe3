// The Excel export: table text parsed into a grid of typed cells and written as a workbook by
// exceljs, which is loaded only when a workbook is made.
export const XLSX_MIME = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

export type CellValue = number | string;

/** The delimiter of the first line: ";" when it has more semicolons than commas outside quotes. */
function delimiterOf(text: string): "," | ";" {
  let quoted = false;
  let commas = 0;
  let semicolons = 0;
  for (const c of text) {
    if (c === '"') quoted = !quoted;
    else if (!quoted && (c === "\n" || c === "\r")) break;
    else if (!quoted && c === ",") commas++;
    else if (!quoted && c === ";") semicolons++;
  }
  return semicolons > commas ? ";" : ",";
}

/** Rows of cells, each trimmed; rows whose cells are all empty are dropped. */
export function parseCsv(input: string): string[][] {
  const text = input.replace(/^\uFEFF/, "");
  if (!text.trim()) return [];
  const delimiter = delimiterOf(text);
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  const endRow = () => {
    row.push(cell.trim());
    if (row.some((c) => c !== "")) rows.push(row);
    row = [];
    cell = "";
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') {
      if (quoted && text[i + 1] === '"') {
        cell += '"';
        i++;
      } else quoted = !quoted;
    } else if (!quoted && c === delimiter) {
      row.push(cell.trim());
      cell = "";
    } else if (!quoted && (c === "\n" || c === "\r")) {
      if (c === "\r" && text[i + 1] === "\n") i++;
      endRow();
    } else cell += c;
  }
  if (cell !== "" || row.length) endRow();
  return rows;
}

// More digits than a spreadsheet number keeps exactly: account numbers, IDs, phone numbers.
const MAX_EXACT_DIGITS = 15;

/** A number when the text is a plain decimal a spreadsheet keeps exactly; everything else stays text. */
export function cellValue(text: string): CellValue {
  const t = text.trim();
  if (!/^-?(?:0|[1-9]\d*)(?:\.\d+)?$/.test(t)) return t;
  // 1.234 reads as a thousands-grouped number in many locales: keep it as written.
  if (/^-?\d+\.\d{3}$/.test(t)) return t;
  if (t.replace(/\D/g, "").replace(/^0+(?=\d)/, "").length > MAX_EXACT_DIGITS) return t;
  return Number(t);
}

/** Strips what XML 1.0 cannot carry, so a strange character on a page never breaks the workbook. */
export const xmlSafe = (text: string) =>
  text.replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, "");

export function gridOf(text: string): CellValue[][] {
  return parseCsv(text).map((row) => row.map((c) => cellValue(xmlSafe(c))));
}

export async function csvToXlsxBlob(text: string, sheetName = "Sheet1"): Promise<Blob> {
  const { default: ExcelJS } = await import("exceljs");
  const workbook = new ExcelJS.Workbook();
  const sheet = workbook.addWorksheet(sheetName);
  // Plain strings are written as shared strings, so a cell reading "=1+1" or "+84…" never runs as a formula.
  for (const row of gridOf(text)) sheet.addRow(row);
  const bytes = await workbook.xlsx.writeBuffer();
  return new Blob([bytes as ArrayBuffer], { type: XLSX_MIME });
}
