// The comment author in Settings: shows the name comments are signed with and lets the user change it.
import { useEffect, useState } from "react";
import { useStore } from "../document/store";
import { useTextTable } from "../i18n";
import { authorChoice, chooseAuthor, commentAuthor } from "./commentAuthor";
import { commentsTexts } from "./comments/commentsTexts";

export function AuthorSetting() {
  const s = useTextTable(commentsTexts);
  const chosen = useStore(authorChoice, (v) => v);
  const [draft, setDraft] = useState(chosen);
  const [effective, setEffective] = useState("");
  useEffect(() => {
    let live = true;
    void commentAuthor().then((name) => live && setEffective(name));
    return () => {
      live = false;
    };
  }, [chosen]);
  return (
    <fieldset>
      <legend>{s.author}</legend>
      <p>{s.authorHint}</p>
      <input
        type="text"
        aria-label={s.author}
        value={draft}
        placeholder={effective}
        maxLength={200}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => chooseAuthor(draft)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") chooseAuthor(draft);
        }}
      />
      {effective && <p className="bs-author-state">{s.authorCurrent(effective)}</p>}
    </fieldset>
  );
}
