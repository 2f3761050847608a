// A file's unified diff as display rows, each with the line number shown in the gutter.

export type DiffRowKind = 'hunk' | 'added' | 'deleted' | 'context' | 'note';

export interface DiffRow {
  kind: DiffRowKind;
  number: number | null;
  text: string;
}

const HUNK = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@(.*)$/;
const FILE_HEADER = ['diff --git', 'index ', '--- ', '+++ '];

export function parseUnifiedDiff(patch: string): DiffRow[] {
  const rows: DiffRow[] = [];
  const lines = patch.split(/\r?\n/);
  // A final line end does not start another line.
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  let oldLine = 0;
  let newLine = 0;
  // Lines still owed by the current hunk. Inside a hunk a deleted "-- x" reads "--- x" and an added "++ x"
  // reads "+++ x": they are rows, not file headers.
  let oldLeft = 0;
  let newLeft = 0;

  for (const line of lines) {
    const inHunk = oldLeft > 0 || newLeft > 0;
    if (!inHunk) {
      if (FILE_HEADER.some((prefix) => line.startsWith(prefix))) continue;
      const hunk = HUNK.exec(line);
      if (hunk) {
        oldLine = Number(hunk[1]);
        newLine = Number(hunk[3]);
        oldLeft = hunk[2] === undefined ? 1 : Number(hunk[2]);
        newLeft = hunk[4] === undefined ? 1 : Number(hunk[4]);
        rows.push({ kind: 'hunk', number: null, text: line });
        continue;
      }
      if (line === '' && oldLine === 0 && newLine === 0) continue;
    }
    // "\ No newline at end of file" describes the line before it; it is no line of the file.
    if (line.startsWith('\\')) {
      rows.push({ kind: 'note', number: null, text: line });
    } else if (line.startsWith('-')) {
      rows.push({ kind: 'deleted', number: oldLine, text: line.slice(1) });
      oldLine += 1;
      oldLeft = Math.max(0, oldLeft - 1);
    } else if (line.startsWith('+')) {
      rows.push({ kind: 'added', number: newLine, text: line.slice(1) });
      newLine += 1;
      newLeft = Math.max(0, newLeft - 1);
    } else {
      const text = line.startsWith(' ') ? line.slice(1) : line;
      // Before the first hunk ("new file mode", "Binary files ... differ") there is nothing to count.
      if (oldLine === 0 && newLine === 0) {
        rows.push({ kind: 'context', number: null, text });
        continue;
      }
      rows.push({ kind: 'context', number: newLine !== 0 ? newLine : oldLine, text });
      oldLine += 1;
      newLine += 1;
      oldLeft = Math.max(0, oldLeft - 1);
      newLeft = Math.max(0, newLeft - 1);
    }
  }
  return rows;
}
