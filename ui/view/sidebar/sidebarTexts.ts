// Texts of the sidebar beyond the main catalogue.
import { defineTexts } from "../../i18n";

export const sidebarTexts = defineTexts({
  en: {
    rail: "Navigation panel",
    bookmarkTree: "Bookmarks",
  },
  vi: {
    rail: "Khung điều hướng",
    bookmarkTree: "Mục lục",
  },
});
