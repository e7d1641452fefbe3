// Texts of opening a damaged file.
import { defineTexts } from "./defineTexts";

export const repairTexts = defineTexts({
  en: {
    repaired: "This file was damaged and has been repaired; saving writes the repaired version.",
  },
  vi: {
    repaired: "Tệp này bị hỏng và đã được sửa; khi lưu, bản đã sửa sẽ được ghi.",
  },
});
