// Texts of the document core: its busy texts, and its failure codes, so no code word reaches the user.
import { defineTexts } from "./defineTexts";

export const documentTexts = defineTexts({
  en: {
    ENCRYPTED: "This PDF is protected against changes, so comments cannot be saved into it.",
    DAMAGED: "The file is damaged and cannot be read.",
    PASSWORD: "Incorrect password.",
    UNSUPPORTED_SECURITY: "This document uses a security method Nivra cannot change.",
    OWNER_PASSWORD: "This document restricts changes. Enter its permissions password to change its security.",
    NO_PASSWORD: "Turn on an open password, restrictions, or both.",
    UNREADABLE_RESULT: "The new file could not be read back, so nothing was written.",
    unknown: "An unexpected error occurred.",
    saving: (name: string) => `Saving ${name}…`,
  },
  vi: {
    ENCRYPTED: "Tệp PDF này bị khoá chỉnh sửa nên không lưu được chú thích vào tệp.",
    DAMAGED: "Tệp bị hỏng và không đọc được.",
    PASSWORD: "Mật khẩu không đúng.",
    UNSUPPORTED_SECURITY: "Tài liệu này dùng kiểu bảo mật mà Nivra chưa đổi được.",
    OWNER_PASSWORD: "Tài liệu này đang giới hạn chỉnh sửa. Nhập mật khẩu quyền hạn của nó để đổi bảo mật.",
    NO_PASSWORD: "Hãy bật mật khẩu mở, giới hạn quyền, hoặc cả hai.",
    UNREADABLE_RESULT: "Không đọc lại được tệp mới nên chưa ghi gì cả.",
    unknown: "Đã xảy ra lỗi không mong muốn.",
    saving: (name: string) => `Đang lưu ${name}…`,
  },
});
