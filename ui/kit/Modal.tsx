// The frame dialogs share: a backdrop that closes the dialog on a click beside it, and Escape.
import type { HTMLAttributes, ReactNode } from "react";

interface Props extends HTMLAttributes<HTMLDivElement> {
  readonly onClose: () => void;
  readonly children: ReactNode;
}

export function Modal({ onClose, className, children, ...rest }: Props) {
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div
        {...rest}
        className={className ? `modal ${className}` : "modal"}
        role="dialog"
        aria-modal="true"
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            onClose();
          }
        }}
      >
        {children}
      </div>
    </div>
  );
}
