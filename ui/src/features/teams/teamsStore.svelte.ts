// The local teams, their members and the team selection of one window; the
// interface's only caller of the team commands.
import {
  teamMembersAdd,
  teamMembersList,
  teamMembersRemove,
  teamsCreate,
  teamsDelete,
  teamsList,
  teamsRename,
  teamsSelectedGet,
  teamsSelectedSet,
  type Team,
  type TeamMember,
} from "../../lib/commands";
import { errorText } from "../../lib/errors";

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

export class TeamsStore {
  teams = $state<Team[]>([]);
  membersByTeam = $state<Record<string, TeamMember[]>>({});
  selectedTeamIds = $state<string[]>([]);
  isLoading = $state(false);
  error = $state<string | null>(null);
  // Counts the changes made through this store, before and after each one
  // reaches the core: a load that read its lists meanwhile may miss one.
  private changes = 0;

  // The members of the selected teams, each person once (first seen wins).
  selectedMembers = $derived.by(() => {
    const seen = new Set<string>();
    const out: TeamMember[] = [];
    for (const id of this.selectedTeamIds) {
      for (const m of this.membersByTeam[id] ?? []) {
        if (seen.has(m.account_id)) continue;
        seen.add(m.account_id);
        out.push(m);
      }
    }
    return out;
  });

  async loadAll(): Promise<void> {
    if (this.isLoading) return;
    this.isLoading = true;
    this.error = null;
    try {
      // Lists read while a change was made here (a team made and filled while
      // the window's first load was on its way) are read again: taken as they
      // were, they would hide that team and count it empty, and "Done" would
      // then remove it as a team left without members.
      let teams: Team[];
      let stored: string[];
      let lists: TeamMember[][];
      for (;;) {
        const seen = this.changes;
        [teams, stored] = await Promise.all([teamsList(), teamsSelectedGet()]);
        lists = await Promise.all(teams.map((t) => teamMembersList({ teamId: t.id })));
        if (this.changes === seen) break;
      }
      this.teams = teams;
      const members: Record<string, TeamMember[]> = {};
      teams.forEach((t, i) => (members[t.id] = lists[i]));
      this.membersByTeam = members;
      const known = new Set(teams.map((t) => t.id));
      const kept = stored.filter((id) => known.has(id));
      this.selectedTeamIds = kept;
      if (kept.length !== stored.length) await teamsSelectedSet({ ids: kept });
    } catch (e) {
      this.error = `Failed to load teams: ${errorText(e)}`;
    } finally {
      this.isLoading = false;
    }
  }

  memberCount(teamId: string): number {
    return this.membersByTeam[teamId]?.length ?? 0;
  }

  isSelected(teamId: string): boolean {
    return this.selectedTeamIds.includes(teamId);
  }

  async createTeam(name: string): Promise<Team> {
    this.changes++;
    const team = await teamsCreate({ name });
    this.changes++;
    this.teams = [...this.teams, team];
    this.membersByTeam = { ...this.membersByTeam, [team.id]: [] };
    if (!this.selectedTeamIds.includes(team.id)) {
      this.selectedTeamIds = [...this.selectedTeamIds, team.id];
      await teamsSelectedSet({ ids: [...this.selectedTeamIds] });
    }
    return team;
  }

  async renameTeam(teamId: string, name: string): Promise<void> {
    this.changes++;
    const team = await teamsRename({ id: teamId, name });
    this.changes++;
    this.teams = this.teams.map((t) => (t.id === teamId ? team : t));
  }

  async deleteTeam(teamId: string): Promise<void> {
    this.changes++;
    await teamsDelete({ id: teamId });
    this.changes++;
    this.teams = this.teams.filter((t) => t.id !== teamId);
    const { [teamId]: _gone, ...rest } = this.membersByTeam;
    this.membersByTeam = rest;
    if (this.selectedTeamIds.includes(teamId)) {
      this.selectedTeamIds = this.selectedTeamIds.filter((id) => id !== teamId);
      await teamsSelectedSet({ ids: [...this.selectedTeamIds] });
    }
  }

  async toggleSelected(teamId: string): Promise<void> {
    this.changes++;
    this.selectedTeamIds = this.selectedTeamIds.includes(teamId)
      ? this.selectedTeamIds.filter((id) => id !== teamId)
      : [...this.selectedTeamIds, teamId];
    await teamsSelectedSet({ ids: [...this.selectedTeamIds] });
    this.changes++;
  }

  async addMember(teamId: string, member: TeamMember): Promise<void> {
    this.changes++;
    await teamMembersAdd({ teamId, member });
    this.changes++;
    const list = (this.membersByTeam[teamId] ?? []).filter((m) => m.account_id !== member.account_id);
    list.push(member);
    list.sort((a, b) => collator.compare(a.display_name, b.display_name));
    this.membersByTeam = { ...this.membersByTeam, [teamId]: list };
  }

  async removeMember(teamId: string, accountId: string): Promise<void> {
    this.changes++;
    await teamMembersRemove({ teamId, accountId });
    this.changes++;
    const list = (this.membersByTeam[teamId] ?? []).filter((m) => m.account_id !== accountId);
    this.membersByTeam = { ...this.membersByTeam, [teamId]: list };
  }
}
