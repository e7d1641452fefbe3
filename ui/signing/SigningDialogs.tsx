// The dialogs of signing, placed once by the shell.
import { AddSignatureDialog } from "./AddSignatureDialog";
import { CreateIdDialog } from "./CreateIdDialog";
import { SignDialog } from "./SignDialog";

export function SigningDialogs() {
  return (
    <>
      <SignDialog />
      <CreateIdDialog />
      <AddSignatureDialog />
    </>
  );
}
