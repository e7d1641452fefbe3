import { describe, expect, it } from "vitest";
import { initialForm, securityOptionsOf, validateSecurityForm, type FormProblem, type SecurityForm } from "./securityForm";

const set = (patch: Partial<SecurityForm>): SecurityForm => ({ ...initialForm("set"), ...patch });
const both = { requireOpen: true, openPassword: "u", openConfirm: "u", restrict: true, permissionsPassword: "o", permissionsConfirm: "o" };

describe("password dialog validation", () => {
  const cases: [string, SecurityForm, FormProblem | null][] = [
    ["neither option, even with a missing current password", set({ requireOpen: false, needsCurrent: true }), "noOption"],
    ["open password empty", set({}), "typePassword"],
    ["open password unconfirmed", set({ openPassword: "a", openConfirm: "b" }), "mismatch"],
    ["open password only", set({ openPassword: "a", openConfirm: "a" }), null],
    ["permissions password empty", set({ ...both, permissionsPassword: "", permissionsConfirm: "" }), "typePassword"],
    ["permissions password unconfirmed", set({ ...both, permissionsConfirm: "x" }), "mismatch"],
    ["open mismatch reported before a permissions problem", set({ ...both, openConfirm: "x", permissionsPassword: "" }), "mismatch"],
    ["equal passwords", set({ ...both, permissionsPassword: "u", permissionsConfirm: "u" }), "samePasswords"],
    ["equal passwords do not matter with restrictions alone", set({ ...both, requireOpen: false, permissionsPassword: "u", permissionsConfirm: "u" }), null],
    ["a disabled option's fields are ignored", set({ requireOpen: false, restrict: true, permissionsPassword: "o", permissionsConfirm: "o", openConfirm: "z" }), null],
    ["current password missing", set({ ...both, needsCurrent: true }), "typePassword"],
    ["current password given", set({ ...both, needsCurrent: true, currentPassword: "owner" }), null],
    ["remove ignores the set fields", { ...initialForm("remove"), requireOpen: false }, null],
    ["remove needs the current password when asked", { ...initialForm("remove"), needsCurrent: true }, "typePassword"],
  ];
  it.each(cases)("%s", (_name, form, expected) => {
    expect(validateSecurityForm(form)).toBe(expected);
  });

  it("starts with an open password, no restrictions, printing and commenting allowed", () => {
    expect(initialForm("set")).toMatchObject({
      requireOpen: true,
      restrict: false,
      permissions: { print: true, copy: false, modify: false, annotate: true },
    });
  });

  it("asks for the checked permissions only when restricting", () => {
    expect(securityOptionsOf(set(both))).toEqual({
      userPassword: "u",
      ownerPassword: "o",
      permissions: { print: true, copy: false, modify: false, annotate: true },
    });
    expect(securityOptionsOf(set({ openPassword: "u", permissionsPassword: "stale" }))).toEqual({
      userPassword: "u",
      ownerPassword: "",
      permissions: { print: true, copy: true, modify: true, annotate: true },
    });
    expect(securityOptionsOf(set({ ...both, requireOpen: false })).userPassword).toBe("");
  });
});
