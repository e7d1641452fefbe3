// Texts of the update notice that depend on how this copy was installed.
import { defineTexts } from "./defineTexts";

export const updateTexts = defineTexts({
  en: {
    selfUpdateText:
      "This copy updates itself: the new version is downloaded, its signature is checked, then the app replaces itself and restarts.",
    packageManagedText:
      "This copy was installed by your system. Update it through the system's package manager, or get the new version from the releases page.",
  },
  vi: {
    selfUpdateText:
      "Bản này tự cập nhật: bản mới được tải về và kiểm tra chữ ký, rồi ứng dụng tự thay tệp cũ và mở lại.",
    packageManagedText:
      "Bản này do hệ thống cài đặt. Hãy cập nhật bằng trình quản lý gói của hệ thống, hoặc tải bản mới từ trang phát hành.",
  },
});
