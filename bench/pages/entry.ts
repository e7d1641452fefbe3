// The page tools as the benchmark loads them: bundled once, run by plain node.
export { deletePages, extractPages } from "../../ui/pages/organize/organizeOps";
export { addHeaderFooter } from "../../ui/pages/marks/markOps";
export { PDFDocument, StandardFonts } from "../../ui/node_modules/@cantoo/pdf-lib";
export { exportPages } from "../../ui/pages/export/pageExport";
