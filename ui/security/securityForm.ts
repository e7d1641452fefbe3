// The password dialog's form: its state, the first validation failure, and the options it asks for.
import type { Permissions } from "./securityHandler";

export type SecurityMode = "set" | "remove";

export interface SecurityForm {
  readonly mode: SecurityMode;
  readonly requireOpen: boolean;
  readonly openPassword: string;
  readonly openConfirm: string;
  readonly restrict: boolean;
  readonly permissionsPassword: string;
  readonly permissionsConfirm: string;
  readonly permissions: Permissions;
  /** The current permissions password is asked for: the known password is not the owner's. */
  readonly needsCurrent: boolean;
  readonly currentPassword: string;
}

export const initialForm = (mode: SecurityMode): SecurityForm => ({
  mode,
  requireOpen: true,
  openPassword: "",
  openConfirm: "",
  restrict: false,
  permissionsPassword: "",
  permissionsConfirm: "",
  permissions: { print: true, copy: false, modify: false, annotate: true },
  needsCurrent: false,
  currentPassword: "",
});

export type FormProblem = "noOption" | "typePassword" | "mismatch" | "samePasswords";

/** The first failing check, or null when the form may be applied. */
export function validateSecurityForm(form: SecurityForm): FormProblem | null {
  if (form.mode === "set") {
    if (!form.requireOpen && !form.restrict) return "noOption";
    const pairs: [boolean, string, string][] = [
      [form.requireOpen, form.openPassword, form.openConfirm],
      [form.restrict, form.permissionsPassword, form.permissionsConfirm],
    ];
    for (const [on, password, confirm] of pairs) {
      if (!on) continue;
      if (password === "") return "typePassword";
      if (password !== confirm) return "mismatch";
    }
    if (form.requireOpen && form.restrict && form.openPassword === form.permissionsPassword) return "samePasswords";
  }
  if (form.needsCurrent && form.currentPassword === "") return "typePassword";
  return null;
}

/** The new passwords and permissions, for a valid form in set mode. */
export function securityOptionsOf(form: SecurityForm): { userPassword: string; ownerPassword: string; permissions: Permissions } {
  return {
    userPassword: form.requireOpen ? form.openPassword : "",
    ownerPassword: form.restrict ? form.permissionsPassword : "",
    permissions: form.restrict ? form.permissions : { print: true, copy: true, modify: true, annotate: true },
  };
}
