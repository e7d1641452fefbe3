// Replies, statuses and deleted replies, each one undoable file edit through the document's queue.
import { annotations } from "../../document/annotationStore";
import type { AnnotationItem } from "../../document/annotationItems";
import { applyDocumentEdit } from "../../document/documentEdit";
import { registerErrorTexts } from "../../document/errorText";
import { locale } from "../../i18n";
import { commentAuthor } from "../commentAuthor";
import { commentsTexts, type ReviewState } from "./commentsTexts";
import type { ReplyAction } from "./replyWriter";

registerErrorTexts(() => {
  const s = commentsTexts();
  return { COMMENT_NOT_FOUND: s.notFound, NOT_FDF: s.notFdf, FDF_TOO_LARGE: s.fdfTooLarge };
});

export type CommentTarget = { readonly kind: "item"; readonly item: AnnotationItem } | { readonly kind: "file"; readonly page: number; readonly id: string };

export type PostAction = { readonly type: "reply"; readonly text: string } | { readonly type: "status"; readonly state: ReviewState };

function replyAction(action: PostAction, author: string): ReplyAction {
  if (action.type === "reply") return action;
  const s = commentsTexts();
  return { type: "status", state: action.state, contents: s.statusContents(author || s.someone, s.states[action.state]) };
}

/**
 * An unsaved item is written into the file first and the reply attached to it; once that edit
 * has loaded, the item leaves the unsaved list (undo brings it back with the old bytes).
 */
export async function postToComment(docId: string, target: CommentTarget, action: PostAction): Promise<boolean> {
  const author = await commentAuthor();
  const reply = replyAction(action, author);
  const ok = await applyDocumentEdit(docId, async (plain) => {
    const { addReplyBytes } = await import("./replyWriter");
    if (target.kind === "file") return addReplyBytes(plain, target.page, target.id, reply, author);
    const { writeAnnotationItems } = await import("../writer");
    const written = await writeAnnotationItems(plain, [target.item], author, { locale: locale() });
    return addReplyBytes(written, target.item.page, "last", reply, author);
  });
  if (ok && target.kind === "item") annotations.dropSilently(docId, [target.item.id]);
  return ok;
}

export async function deleteReply(docId: string, page: number, replyId: string): Promise<boolean> {
  return applyDocumentEdit(docId, async (plain) => (await import("../writer/fileEdit")).editFileAnnotationBytes(plain, page, replyId, { type: "delete" }));
}
