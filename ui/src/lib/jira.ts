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
