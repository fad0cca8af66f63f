// Release notes as headings and bullets, for the "What's new" list.

export interface ReleaseNotesItem {
  kind: "heading" | "bullet";
  text: string;
}

export function parseReleaseNotes(text: string): ReleaseNotesItem[] {
  const items: ReleaseNotesItem[] = [];
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (!line) continue;
    if (line.startsWith("#")) items.push({ kind: "heading", text: line.replace(/^#+\s*/, "") });
    else if (line.startsWith("-") || line.startsWith("*"))
      items.push({ kind: "bullet", text: line.slice(1).trimStart() });
    else items.push({ kind: "bullet", text: line });
  }
  return items;
}
