// The page tools' dialogs, placed once by the shell.
import { useEffect } from "react";
import { useDocumentState } from "../document/documentStore";
import { useStore } from "../document/store";
import { MarksDialog } from "./marks/MarksDialog";
import { CreatePdfDialog } from "./pictures/CreatePdfDialog";
import { ExportDialog } from "./pictures/ExportDialog";
import { closePicturesDialog, picturesDialogStore } from "./pictures/picturesActions";

function PicturesDialogs() {
  const open = useStore(picturesDialogStore, (s) => s);
  const docGone = useDocumentState((s) => open?.kind === "export" && !s.documents.some((d) => d.id === open.docId));
  useEffect(() => {
    if (docGone) closePicturesDialog();
  }, [docGone]);
  if (!open || docGone) return null;
  return open.kind === "export" ? <ExportDialog key={open.nonce} docId={open.docId} /> : <CreatePdfDialog key={open.nonce} fromRibbon={open.fromRibbon} />;
}

export function PagesDialogs() {
  return (
    <>
      <MarksDialog />
      <PicturesDialogs />
    </>
  );
}
