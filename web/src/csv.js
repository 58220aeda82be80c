// Reading the text of a CSV file or of cells pasted from a spreadsheet: records split on the
// delimiter the first line uses (comma, semicolon or tab), cells quoted as CSV quotes them,
// numbers read strictly. Whatever cannot be read correctly is refused with a DataError saying
// where and what to do.

// A file or a cell that cannot be read; its message is shown beside the input.
export class DataError extends Error {
  constructor(message) {
    super(message);
    this.name = "DataError";
  }
}

// Returns the delimiter of the first line: the one of comma, semicolon and tab that it holds
// most often outside quotes (a comma when it holds none).
function delimiterOf(text) {
  const counts = new Map([
    [",", 0],
    [";", 0],
    ["\t", 0],
  ]);
  let quoted = false;
  for (const ch of text) {
    if (ch === '"') quoted = !quoted;
    else if (!quoted && (ch === "\n" || ch === "\r")) break;
    else if (!quoted && counts.has(ch)) counts.set(ch, counts.get(ch) + 1);
  }
  let best = ",";
  for (const [d, k] of counts) if (k > counts.get(best)) best = d;
  return best;
}

// Returns the records of the text as { cells, line }: cells trimmed, line the number of the
// line on which the record starts. Blank lines are skipped.
function recordsOf(text, delimiter) {
  const records = [];
  let cells = [];
  let cell = "";
  let quoted = false;
  let line = 1;
  let start = 1;
  let touched = false;
  const endCell = () => {
    cells.push(cell.trim());
    cell = "";
  };
  const endRecord = () => {
    endCell();
    if (touched || cells.length > 1 || cells[0] !== "") records.push({ cells, line: start });
    cells = [];
    touched = false;
  };
  for (let i = 0; i < text.length; ++i) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') {
        cell += '"';
        ++i;
      } else if (ch === '"') {
        quoted = false;
      } else {
        if (ch === "\n") ++line;
        cell += ch;
      }
    } else if (ch === '"' && cell.trim() === "") {
      quoted = true;
      touched = true;
      cell = "";
    } else if (ch === delimiter) {
      endCell();
    } else if (ch === "\n" || ch === "\r") {
      if (ch === "\r" && text[i + 1] === "\n") ++i;
      endRecord();
      ++line;
      start = line;
    } else {
      cell += ch;
    }
  }
  if (quoted)
    throw new DataError(`line ${start}: a quoted cell is not closed: add the closing quote`);
  endRecord();
  return records;
}

// Returns the table of a CSV text: { header, rows, lines, delimiter }, header the column names,
// rows the records after it (each as many cells as the header), lines their line numbers.
export function parseCsv(text) {
  const body = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  if (body.trim() === "")
    throw new DataError("the file is empty: open a CSV file or paste cells with a header line");
  const delimiter = delimiterOf(body);
  const records = recordsOf(body, delimiter);
  const header = records[0].cells.map((name, k) => name || `column ${k + 1}`);
  const seen = new Map();
  header.forEach((name, k) => {
    if (seen.has(name.toLowerCase())) {
      throw new DataError(
        `line ${records[0].line}: the column name "${name}" appears twice (columns ` +
          `${seen.get(name.toLowerCase()) + 1} and ${k + 1}): give each column its own name`,
      );
    }
    seen.set(name.toLowerCase(), k);
  });
  if (records.length < 2)
    throw new DataError("the file holds a header line and no data: add the rows below it");
  const rows = [];
  const lines = [];
  for (const { cells, line } of records.slice(1)) {
    if (cells.length !== header.length) {
      throw new DataError(
        `line ${line} has ${cells.length} cells but the header has ${header.length}: every ` +
          "line needs one cell per column (an empty cell for a missing value)",
      );
    }
    rows.push(cells);
    lines.push(line);
  }
  return { header, rows, lines, delimiter };
}

// The cells that mark a missing value.
const MISSING = new Set(["", "na", "nan", "n/a", "."]);

// Returns the number a cell holds, or NaN when it marks a missing value. where names the cell
// in a message; decimalComma accepts "0,0065" (for files whose delimiter is not the comma).
// Refuses text that is no number and numbers that are not finite.
export function readNumber(cell, where, decimalComma = false) {
  const text = cell.trim();
  if (MISSING.has(text.toLowerCase())) return NaN;
  const normal =
    decimalComma && /^[-+]?\d*,\d+([eE][-+]?\d+)?$/.test(text) ? text.replace(",", ".") : text;
  if (!/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(normal)) {
    if (/^[-+]?(inf|infinity)$/i.test(text)) {
      throw new DataError(
        `${where}: "${text}" is not a finite number: correct it (an empty cell or NA marks a ` +
          "missing value)",
      );
    }
    throw new DataError(
      `${where}: "${text}" is not a number: correct it, or leave the cell empty for a missing ` +
        "value",
    );
  }
  const x = Number(normal);
  if (!Number.isFinite(x)) {
    throw new DataError(`${where}: "${text}" is too large to be a finite number: correct it`);
  }
  return x;
}
