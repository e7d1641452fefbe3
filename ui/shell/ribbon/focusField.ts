// Ctrl+F and Ctrl+G reach the ribbon's find and page fields through their marks, not through React.
export function focusRibbonField(name: "find" | "page"): void {
  const field = document.querySelector<HTMLInputElement>(`[data-ribbon-field="${name}"]`);
  if (!field || field.disabled) return;
  field.focus();
  field.select();
}
