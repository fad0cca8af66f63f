// @vitest-environment node
import { describe, expect, it } from "vitest";
import { viewFromSearch } from "./view";

describe("viewFromSearch", () => {
  it.each([
    ["", "main"],
    ["?view=settings", "settings"],
    ["?view=settings&tab=jira", "settings"],
    ["?tab=jira&view=calendar", "calendar"],
    ["?view=team-stats", "team-stats"],
    ["?view=main", "main"],
    ["?view=tasks", "main"],
    ["?view=Settings", "main"],
    ["?view=", "main"],
  ])("%j shows %s", (search, view) => {
    expect(viewFromSearch(search)).toBe(view);
  });
});
