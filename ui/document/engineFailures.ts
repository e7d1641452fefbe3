// Pure checks on engine failures and document bytes; no engine needed.

/** True for the engine's wrong-or-missing-password failure. */
export function isPasswordError(error: unknown): boolean {
  return (error as { name?: string } | null)?.name === "PasswordException";
}
