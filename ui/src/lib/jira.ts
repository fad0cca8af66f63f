// Jira helpers shared by the views: browse links, the API gateway's per-site
// base address, and the JQL of the task search.

// The Atlassian API gateway; OAuth connections use its per-site REST base.
export const ATLASSIAN_GATEWAY = "https://api.atlassian.com";

export function firstNonBlank(a: string | null | undefined, b: string | null | undefined): string | null {
  for (const v of [a, b]) {
    const t = v?.trim();
    if (t) return t;
  }
  return null;
}

export function issueBrowseUrl(base: string | null | undefined, key: string): string | null {
  if (!base) return null;
  return `${base.replace(/\/+$/, "")}/browse/${key}`;
}

const GATEWAY_BASE = /^https?:\/\/api\.atlassian\.com\/ex\/jira\//i;

export function isGatewayBaseUrl(text: string | null | undefined): boolean {
  if (!text) return false;
  return GATEWAY_BASE.test(text.trim());
}

// Keeps letters and digits of any script, white space, ".", "_" and "-": no
// character that could end a quoted JQL literal survives.
export function sanitizeSearchText(text: string): string {
  return text.replace(/[^\p{L}\p{N}\s._-]+/gu, "").trim();
}

export const RECENT_ASSIGNED_JQL = "assignee = currentUser() AND updated >= -30d ORDER BY updated DESC";

export function issueSearchJql(typed: string): string {
  const s = sanitizeSearchText(typed);
  if (!s) return RECENT_ASSIGNED_JQL;
  return `(key = "${s}" OR summary ~ "${s}") ORDER BY updated DESC`;
}

// A typed Jira address: blanks trimmed, every trailing "/" removed, and
// "https://" put in front when no http(s) scheme is there.
export function normalizeBaseUrl(typed: string): string {
  const t = typed.trim().replace(/\/+$/, "");
  if (t && !/^https?:\/\//i.test(t)) return `https://${t}`;
  return t;
}

// The address without its scheme, for display.
export function withoutScheme(url: string): string {
  return url.replace(/^https?:\/\//i, "");
}

// The first letters of the first two words, upper-cased, or "?".
export function initialsOf(name: string): string {
  const letters = name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => [...w][0]?.toUpperCase() ?? "")
    .join("");
  return letters || "?";
}

export const API_TOKEN_PAGE = "https://id.atlassian.com/manage-profile/security/api-tokens";

// One plain sentence for colleagues' figures that are partly missing (the
// search stopped at its issue cap, or some worklog lists could not be read);
// null when nothing is missing.
export function incompleteWorklogsText(
  incomplete: { search_capped: boolean; failed_issue_keys: readonly string[] } | null | undefined,
): string | null {
  if (!incomplete) return null;
  const failed = incomplete.failed_issue_keys.length > 0;
  if (incomplete.search_capped && failed)
    return "Jira found more issues than can be read at once, and some worklogs could not be read; totals may be low.";
  if (incomplete.search_capped) return "Jira found more issues than can be read at once; totals may be low.";
  if (failed) return "Some worklogs could not be read from Jira; totals may be low.";
  return null;
}
