// The frame the page tools' dialogs share: backdrop, title, close button, Escape, and number
// fields that clamp as they are typed.
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";

export function PagesModal({
  title,
  className,
  closeLabel,
  busy,
  onClose,
  onSubmit,
  children,
  footer,
}: {
  title: string;
  className?: string;
  closeLabel: string;
  busy: boolean;
  onClose: () => void;
  onSubmit: () => void;
  children: ReactNode;
  footer: ReactNode;
}) {
  const close = () => {
    if (!busy) onClose();
  };
  const form = useRef<HTMLFormElement>(null);
  useEffect(() => {
    // The first field marked for focus, else the dialog itself.
    const first = form.current?.querySelector<HTMLElement>("[data-autofocus]");
    (first ?? form.current)?.focus();
  }, []);
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <form
        ref={form}
        tabIndex={-1}
        className={`modal pages-dialog ${className ?? ""}`}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        aria-busy={busy}
        onKeyDown={(e) => {
          if (e.key !== "Escape") return;
          e.preventDefault();
          e.stopPropagation();
          close();
        }}
        onSubmit={(e: FormEvent) => {
          e.preventDefault();
          onSubmit();
        }}
      >
        <header>
          <h2>{title}</h2>
          <button type="button" className="icon-button" aria-label={closeLabel} title={closeLabel} disabled={busy} onClick={close}>
            ×
          </button>
        </header>
        {children}
        <footer>{footer}</footer>
      </form>
    </div>
  );
}

/** Takes only finite numbers and clamps them to the limits as they are typed. */
export function NumberField({
  label,
  value,
  min,
  max,
  onChange,
  disabled,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  onChange: (value: number) => void;
  disabled?: boolean;
}) {
  const [text, setText] = useState<string | null>(null);
  return (
    <label>
      {label}
      <input
        type="number"
        min={min}
        max={max}
        disabled={disabled}
        value={text ?? String(value)}
        onChange={(e) => {
          const raw = e.currentTarget.value;
          const n = Number(raw);
          if (raw.trim() === "" || !Number.isFinite(n)) {
            setText(raw);
            return;
          }
          const clamped = Math.min(max, Math.max(min, n));
          setText(clamped === n ? raw : null);
          onChange(clamped);
        }}
        onBlur={() => setText(null)}
      />
    </label>
  );
}
