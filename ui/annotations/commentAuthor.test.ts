// The comment author: the chosen name, else the login name, else the program's name.
import { beforeEach, describe, expect, it, vi } from "vitest";

const userName = vi.fn(async () => "lan");
vi.mock("../document/bridge", () => ({ userName: () => userName() }));
const { chooseAuthor, commentAuthor } = await import("./commentAuthor");

describe("comment author", () => {
  beforeEach(() => chooseAuthor(""));

  it.each([
    ["  Nguyễn Thị Lan ", "lan", "Nguyễn Thị Lan"],
    ["", "lan", "lan"],
    ["   ", "", "Nivra PDF Reader"],
  ])("chosen %j with login name %j signs as %j", async (chosen, login, expected) => {
    userName.mockResolvedValue(login);
    chooseAuthor(chosen);
    expect(await commentAuthor()).toBe(expected);
  });
});
