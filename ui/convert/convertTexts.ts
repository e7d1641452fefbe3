// Texts of the conversions that the main catalogue does not hold: module strings written into
// the exported files and the notes shown after an export.
import { defineTexts } from "../i18n";

export const convertTexts = defineTexts({
  en: {
    pageMarker: "PAGE",
    tablePageTitle: (n: number) => `--- TABLE PAGE ${n} ---`,
    pageLabel: (n: number) => `Page ${n}`,
    cancelled: "Task cancelled.",
    pageTooLarge: (n: number) => `[Page ${n} is too large to draw as a picture.]`,
    nearlyEmpty: (empty: number, total: number) =>
      `${empty} of ${total} ${total === 1 ? "page has" : "pages have"} no text layer, so the result is nearly empty. Run OCR first to convert scanned pages.`,
    picturesLeftOut: (n: number) =>
      n === 1 ? "1 picture on text pages was left out of the Word file." : `${n} pictures on text pages were left out of the Word file.`,
  },
  vi: {
    pageMarker: "TRANG",
    tablePageTitle: (n) => `--- BẢNG TRANG ${n} ---`,
    pageLabel: (n) => `Trang ${n}`,
    cancelled: "Tác vụ đã bị hủy.",
    pageTooLarge: (n) => `[Trang ${n} quá lớn để vẽ thành ảnh.]`,
    nearlyEmpty: (empty, total) =>
      `${empty}/${total} trang không có lớp chữ nên kết quả gần như trống. Hãy chạy OCR trước để chuyển trang quét.`,
    picturesLeftOut: (n) => `${n} ảnh trên các trang chữ không được đưa vào tệp Word.`,
  },
});
