// The first list of people offered by every member picker of a window: one
// request shared by all pickers, kept once it brought anyone.
import { jiraSearchUsers, type FoundJiraUser, type TeamMember } from "../../lib/commands";

export const SUGGESTION_COUNT = 15;

export class SuggestionCache {
  private users: FoundJiraUser[] | null = null;
  private pending: Promise<FoundJiraUser[]> | null = null;

  get isEmpty(): boolean {
    return this.users === null;
  }

  get(): Promise<FoundJiraUser[]> {
    if (this.users) return Promise.resolve(this.users);
    if (this.pending) return this.pending;
    this.pending = jiraSearchUsers({ query: "", maxResults: SUGGESTION_COUNT })
      .then((users) => {
        if (users.length > 0) this.users = users;
        return users;
      })
      .finally(() => {
        this.pending = null;
      });
    return this.pending;
  }
}

export function avatarOf(user: FoundJiraUser, sizes: string[] = ["24x24"]): string | null {
  for (const s of sizes) {
    const url = user.avatarUrls?.[s];
    if (url) return url;
  }
  return null;
}

export function memberFromUser(user: FoundJiraUser): TeamMember {
  return {
    account_id: user.accountId,
    display_name: user.displayName,
    email: user.emailAddress ?? null,
    avatar_url: avatarOf(user, ["24x24", "32x32"]),
  };
}

export function withoutMembers(users: readonly FoundJiraUser[], members: readonly TeamMember[]): FoundJiraUser[] {
  const ids = new Set(members.map((m) => m.account_id));
  return users.filter((u) => !ids.has(u.accountId));
}
