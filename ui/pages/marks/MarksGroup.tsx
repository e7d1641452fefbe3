// placeholder
export function MarksGroup() {
  return null;
}
