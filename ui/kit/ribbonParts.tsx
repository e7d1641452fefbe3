// The ribbon's building blocks: groups, large and small buttons, and placeholders for later features.
import type { ReactNode } from "react";
import { frameExtras, useTextTable } from "../i18n";
import { Icon, type IconName } from "./icons";

export function RibbonGroup({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="rb-group" role="group" aria-label={label}>
      <div className="rb-group-body">{children}</div>
      <div className="rb-group-label" aria-hidden="true">
        {label}
      </div>
    </div>
  );
}

interface ButtonProps {
  icon: IconName;
  label: string;
  title?: string;
  onClick?: () => void;
  disabled?: boolean;
  /** A toggle: marked while on. */
  pressed?: boolean;
}

/** Icon over label; the fitting shrinks it to 54 pixels (narrow) or to its icon (compact). */
export function LargeButton({ icon, label, title, onClick, disabled, pressed }: ButtonProps) {
  return (
    <button
      type="button"
      className={pressed ? "rb-large on" : "rb-large"}
      title={title ?? label}
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
    >
      <Icon name={icon} size={22} />
      <span className="rb-label">{label}</span>
    </button>
  );
}

/** Icon only; the label is the accessible name and the tooltip. */
export function SmallButton({ icon, label, title, onClick, disabled, pressed }: ButtonProps) {
  return (
    <button
      type="button"
      className={pressed ? "rb-small on" : "rb-small"}
      title={title ?? label}
      aria-label={label}
      aria-pressed={pressed}
      disabled={disabled}
      onClick={onClick}
    >
      <Icon name={icon} size={18} />
    </button>
  );
}

/**
 * A control whose feature is not built yet: shown so the ribbon keeps its shape, disabled, and saying so.
 * aria-disabled rather than disabled keeps the tooltip showing.
 */
export function ComingButton({
  icon,
  label,
  title,
  size = "large",
}: {
  icon: IconName;
  label: string;
  title?: string;
  size?: "large" | "small";
}) {
  const x = useTextTable(frameExtras);
  return (
    <button
      type="button"
      className={size === "large" ? "rb-large coming" : "rb-small coming"}
      title={x.comingSoon(title ?? label)}
      aria-label={size === "small" ? label : undefined}
      aria-disabled="true"
    >
      <Icon name={icon} size={size === "large" ? 22 : 18} />
      {size === "large" && <span className="rb-label">{label}</span>}
    </button>
  );
}

export function Column({ children }: { children: ReactNode }) {
  return <div className="rb-column">{children}</div>;
}

export function Row({ children }: { children: ReactNode }) {
  return <div className="rb-row">{children}</div>;
}
