// Texts of redaction, text editing and custom stamps.
import { defineTexts } from "./defineTexts";

const pagesEn = (n: number) => (n === 1 ? "1 page" : `${n} pages`);
const listOf = (pages: readonly number[], and: string) => (pages.length === 1 ? String(pages[0]) : `${pages.slice(0, -1).join(", ")} ${and} ${pages[pages.length - 1]}`);
const pageListEn = (pages: readonly number[]) => `${pages.length === 1 ? "Page" : "Pages"} ${listOf(pages, "and")}`;
const pageListVi = (pages: readonly number[]) => `${pages.length === 1 ? "Trang" : "Các trang"} ${listOf(pages, "và")}`;

export const redactTexts = defineTexts({
  en: {
    markText: "Mark Text",
    markTextTitle: "Select text to mark it for redaction",
    markArea: "Mark Area",
    markAreaTitle: "Drag over an area to mark it for redaction",
    apply: "Apply",
    applyTitle: "Permanently remove everything marked for redaction",
    marked: "Marked for redaction",
    title: "Redact",
    cancel: "Cancel",
    ask: (n: number) =>
      `Permanently remove the marked content on ${pagesEn(n)}? These pages become images, so their text can no longer be selected or searched. You can undo until you save.`,
    askRoutes: (n: number, text: readonly number[], pictures: readonly number[]) =>
      `Permanently remove the marked content on ${pagesEn(n)}?\n\n` +
      `Keep text: ${pageListEn(text)} ${text.length === 1 ? "keeps its" : "keep their"} text outside the marked areas.` +
      (pictures.length > 0 ? ` ${pageListEn(pictures)} ${pictures.length === 1 ? "becomes an image: it holds" : "become images: they hold"} content that cannot be cut safely.` : "") +
      "\nMake images: all these pages become images, so their text can no longer be selected or searched.\n\nYou can undo until you save.",
    keepText: "Keep text",
    makeImages: "Make images",
    dropsComments: (n: number) => (n === 1 ? "1 unsaved comment on these pages holds their text and will be removed." : `${n} unsaved comments on these pages hold their text and will be removed.`),
    fileMarks: (n: number) => (n === 1 ? "The file already has 1 redaction mark that was never applied." : `The file already has ${n} redaction marks that were never applied.`),
    fileMarksAsk: "Apply them too?",
    applyAll: "Apply all",
    onlyMine: "Only mine",
    done: (n: number) => (n === 1 ? "Redacted 1 page" : `Redacted ${n} pages`),
    leaked: (where: string) => `The redaction was not applied: removed text was still found in ${where}.`,
    outsideFound: (where: string) => `Removed text also appears in ${where}, outside the pages. Clear it there too?`,
    clear: "Clear",
    keep: "Keep",
    cleared: "Cleared",
    places: {
      page: (page: number, part: string) => `page ${page} ${part}`,
      content: "content",
      annotation: "annotation",
      image: "image",
      font: "font",
      resource: "resources",
      pageDict: "properties",
      structure: "the structure tree",
      form: "the form fields",
      outline: "the bookmarks",
      metadata: "the document properties",
      document: "the document",
    },
    editText: "Edit Text",
    editTextTitle: "Click a line of text on the page to change it (works best on simple PDFs)",
    editHint: "Enter to finish, Esc to cancel",
    editWarning:
      "Edit Text covers the old line in white and writes the new text over it. The old text stays in the file: it can still be found, copied and exported. To remove it for good, redact the old line.",
    redactOldLine: "Redact the old line",
    coverOnly: "Only cover it",
  },
  vi: {
    markText: "Đánh dấu chữ",
    markTextTitle: "Bôi đen chữ để đánh dấu cần che",
    markArea: "Đánh dấu vùng",
    markAreaTitle: "Kéo trên trang để đánh dấu vùng cần che",
    apply: "Áp dụng",
    applyTitle: "Xoá hẳn mọi nội dung đã đánh dấu che",
    marked: "Đã đánh dấu cần che",
    title: "Che thông tin",
    cancel: "Huỷ",
    ask: (n: number) =>
      `Xoá hẳn nội dung đã đánh dấu trên ${n} trang? Các trang này sẽ thành ảnh nên không chọn hay tìm chữ được nữa. Vẫn hoàn tác được cho tới khi lưu.`,
    askRoutes: (n: number, text: readonly number[], pictures: readonly number[]) =>
      `Xoá hẳn nội dung đã đánh dấu trên ${n} trang?\n\n` +
      `Giữ chữ: ${pageListVi(text)} giữ nguyên chữ ngoài các vùng đã đánh dấu.` +
      (pictures.length > 0 ? ` ${pageListVi(pictures)} sẽ thành ảnh vì có nội dung không cắt an toàn được.` : "") +
      "\nThành ảnh: mọi trang này sẽ thành ảnh nên không chọn hay tìm chữ được nữa.\n\nVẫn hoàn tác được cho tới khi lưu.",
    keepText: "Giữ chữ",
    makeImages: "Thành ảnh",
    dropsComments: (n: number) => `${n} chú thích chưa lưu trên các trang này chứa chữ của trang và sẽ bị xoá.`,
    fileMarks: (n: number) => `Tệp đã có sẵn ${n} vùng đánh dấu che chưa được áp dụng.`,
    fileMarksAsk: "Áp dụng cả chúng?",
    applyAll: "Áp dụng tất cả",
    onlyMine: "Chỉ của tôi",
    done: (n: number) => `Đã che thông tin trên ${n} trang`,
    leaked: (where: string) => `Chưa che được: vẫn tìm thấy chữ đã xoá trong ${where}.`,
    outsideFound: (where: string) => `Chữ đã xoá còn xuất hiện trong ${where}, ngoài các trang. Xoá luôn ở đó?`,
    clear: "Xoá",
    keep: "Giữ",
    cleared: "Đã xoá",
    places: {
      page: (page: number, part: string) => `${part} trang ${page}`,
      content: "nội dung",
      annotation: "chú thích",
      image: "ảnh",
      font: "phông chữ",
      resource: "tài nguyên",
      pageDict: "thuộc tính",
      structure: "cây cấu trúc",
      form: "các trường biểu mẫu",
      outline: "dấu trang",
      metadata: "thuộc tính tài liệu",
      document: "tài liệu",
    },
    editText: "Sửa chữ",
    editTextTitle: "Bấm vào một dòng chữ trên trang để sửa (hợp nhất với PDF đơn giản)",
    editHint: "Enter để xong, Esc để huỷ",
    editWarning:
      "Sửa chữ phủ trắng dòng cũ và viết chữ mới lên trên. Chữ cũ vẫn còn trong tệp: vẫn tìm, sao chép và xuất ra được. Muốn xoá hẳn, hãy che dòng cũ.",
    redactOldLine: "Che dòng cũ",
    coverOnly: "Chỉ phủ lên",
  },
});
