import { useEffect, useRef, useState } from "react";
import { useTexts } from "../i18n";
import { createStore, useStore } from "../document/store";

interface PendingPrompt {
  /** One per attempt: the form keeps what is typed until this attempt is answered. */
  readonly attempt: number;
  readonly name: string;
  readonly wrong: boolean;
  readonly answer: (password: string | null) => void;
}

// Waiting prompts in the order they were asked; the first one shows.
const promptStore = createStore<readonly PendingPrompt[]>([]);
let attempts = 0;

/** Asks for a password; resolves to null when the user cancels. */
export function askPassword(name: string, previousWrong: boolean): Promise<string | null> {
  return new Promise((resolve) => {
    const attempt = ++attempts;
    promptStore.set((list) => [
      ...list,
      {
        attempt,
        name,
        wrong: previousWrong,
        answer: (password) => {
          promptStore.set((current) => current.filter((p) => p.attempt !== attempt));
          resolve(password);
        },
      },
    ]);
  });
}

export function PasswordPrompt() {
  const pending = useStore(promptStore, (list) => list[0]);
  return pending ? <PasswordForm key={pending.attempt} pending={pending} /> : null;
}

function PasswordForm({ pending }: { pending: PendingPrompt }) {
  const t = useTexts().feat.password;
  const [value, setValue] = useState("");
  const [show, setShow] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const cancel = () => pending.answer(null);
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && cancel()}>
      <form
        className="modal password-prompt"
        role="dialog"
        aria-modal="true"
        aria-labelledby="password-title"
        onKeyDown={(e) => e.key === "Escape" && (e.preventDefault(), cancel())}
        onSubmit={(e) => {
          e.preventDefault();
          if (value) pending.answer(value);
        }}
      >
        <header>
          <h2 id="password-title">{t.title}</h2>
          <button type="button" className="icon-button" aria-label={t.cancel} onClick={cancel}>
            ×
          </button>
        </header>
        <p>{t.text(pending.name)}</p>
        <label>
          {t.label}
          <input
            ref={input}
            type={show ? "text" : "password"}
            autoComplete="off"
            value={value}
            onChange={(e) => setValue(e.target.value)}
          />
        </label>
        <label className="check">
          <input type="checkbox" checked={show} onChange={(e) => setShow(e.target.checked)} />
          {t.show}
        </label>
        {pending.wrong && <p role="alert" className="error-text">{t.wrong}</p>}
        <footer>
          <button type="button" onClick={cancel}>
            {t.cancel}
          </button>
          <button type="submit" className="primary" disabled={!value}>
            {t.open}
          </button>
        </footer>
      </form>
    </div>
  );
}
