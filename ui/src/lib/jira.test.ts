// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  firstNonBlank,
  incompleteWorklogsText,
  initialsOf,
  isGatewayBaseUrl,
  issueBrowseUrl,
  issueSearchJql,
  normalizeBaseUrl,
  sanitizeSearchText,
} from "./jira";

describe("firstNonBlank", () => {
  it.each([
    ["https://site", "https://base", "https://site"],
    ["  ", " https://base ", "https://base"],
    [null, undefined, null],
    ["", "", null],
    [undefined, " x", "x"],
  ])("%j, %j → %j", (a, b, want) => {
    expect(firstNonBlank(a, b)).toBe(want);
  });
});

describe("issueBrowseUrl", () => {
  it.each([
    ["", "ABC-1", null],
    [null, "ABC-1", null],
    ["https://acme.atlassian.net", "ABC-1", "https://acme.atlassian.net/browse/ABC-1"],
    ["https://acme.atlassian.net///", "ABC-1", "https://acme.atlassian.net/browse/ABC-1"],
  ])("%j + %s → %j", (base, key, want) => {
    expect(issueBrowseUrl(base, key)).toBe(want);
  });
});

describe("isGatewayBaseUrl", () => {
  it.each([
    ["https://api.atlassian.com/ex/jira/abc-123", true],
    ["  HTTP://API.Atlassian.com/EX/JIRA/x ", true],
    ["https://api.atlassian.com/ex/confluence/x", false],
    ["https://api.atlassian.com.evil.test/ex/jira/x", false],
    ["https://acme.atlassian.net", false],
    ["", false],
    [null, false],
  ])("%j → %s", (text, want) => {
    expect(isGatewayBaseUrl(text)).toBe(want);
  });
});

describe("issue search", () => {
  it.each([
    ["  ABC-12  ", "ABC-12"],
    ['fix "login" bug', "fix login bug"],
    ["a\\b'c\"d", "abcd"],
    ["Ünïcödé 日本 ٣", "Ünïcödé 日本 ٣"],
    ["v1.2_rc-3", "v1.2_rc-3"],
    ['"")', ""],
  ])("sanitises %j to %j", (typed, want) => {
    expect(sanitizeSearchText(typed)).toBe(want);
  });

  it.each([
    ["", "assignee = currentUser() AND updated >= -30d ORDER BY updated DESC"],
    ['"\\()', "assignee = currentUser() AND updated >= -30d ORDER BY updated DESC"],
    [" ABC-12 ", '(key = "ABC-12" OR summary ~ "ABC-12") ORDER BY updated DESC'],
    ['login" OR project = X', '(key = "login OR project  X" OR summary ~ "login OR project  X") ORDER BY updated DESC'],
  ])("%j searches with %s", (typed, want) => {
    expect(issueSearchJql(typed)).toBe(want);
  });
});

describe("normalizeBaseUrl", () => {
  it.each([
    ["x.atlassian.net/", "https://x.atlassian.net"],
    ["  acme.atlassian.net//  ", "https://acme.atlassian.net"],
    ["HTTP://a/", "HTTP://a"],
    ["http://127.0.0.1:8080/", "http://127.0.0.1:8080"],
    ["https://b.atlassian.net", "https://b.atlassian.net"],
    ["   ", ""],
  ])("%j → %j", (typed, normal) => {
    expect(normalizeBaseUrl(typed)).toBe(normal);
  });
});

describe("initialsOf", () => {
  it.each([
    ["ada lovelace byron", "AL"],
    ["Ada", "A"],
    ["  ", "?"],
  ])("%j → %j", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});

describe("incompleteWorklogsText", () => {
  it.each([
    ["nothing said", undefined, null],
    ["nothing missing", { search_capped: false, failed_issue_keys: [] }, null],
    [
      "failed lists",
      { search_capped: false, failed_issue_keys: ["A-1"] },
      "Some worklogs could not be read from Jira; totals may be low.",
    ],
    [
      "a cut search",
      { search_capped: true, failed_issue_keys: [] },
      "Jira found more issues than can be read at once; totals may be low.",
    ],
    [
      "both",
      { search_capped: true, failed_issue_keys: ["A-1", "A-2"] },
      "Jira found more issues than can be read at once, and some worklogs could not be read; totals may be low.",
    ],
  ])("%s", (_name, incomplete, want) => {
    expect(incompleteWorklogsText(incomplete)).toBe(want);
  });
});
