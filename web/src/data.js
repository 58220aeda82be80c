// The data of a parsed CSV as the graduation reads it: a series (one value per age) or, with a
// year column, a table of ages x years, its positions on an evenly spaced grid. Rows are taken
// in the order of their labels; a label missing between two others is a missing observation
// (its row added); a label given twice, labels off any even grid, and cells that are no finite
// number are refused with what to do.

import { DataError, readNumber } from "./csv.js";

// The roles of the columns and the names that suggest them (compared without case, spaces,
// dots, dashes or underscores).
const ROLE_NAMES = {
  label: ["age", "ages", "x", "alder", "agegroup", "label"],
  year: ["year", "years", "period", "calendaryear", "t", "jahr", "annee"],
  deaths: ["deaths", "death", "d", "dx", "died", "dead", "claims", "events"],
  exposure: [
    "exposure",
    "exposures",
    "e",
    "ex",
    "etr",
    "exposed",
    "risk",
    "exposuretorisk",
    "personyears",
    "py",
    "pop",
  ],
  value: ["value", "values", "y", "rate", "crude", "cruderate", "q", "qx", "m", "mx"],
  weight: ["weight", "weights", "w", "wt"],
};

// Returns a column name as it is compared with ROLE_NAMES.
function key(name) {
  return name.toLowerCase().replace(/[\s._\-/]/g, "");
}

// Returns the column chosen for each role from the header's names: { label, year, deaths,
// exposure, value, weight }, each a column index or -1. The first column is the label when no
// name suggests one; with deaths and exposures no values are chosen (the Gaussian model takes
// the crude rates), without them the first other column is the values.
export function guessColumns(header) {
  const keys = header.map(key);
  const roles = {};
  const taken = new Set();
  for (const [role, names] of Object.entries(ROLE_NAMES)) {
    const k = keys.findIndex((name, i) => !taken.has(i) && names.includes(name));
    roles[role] = k;
    if (k >= 0) taken.add(k);
  }
  if (roles.label < 0 && !taken.has(0)) roles.label = 0;
  if (roles.deaths >= 0 && roles.exposure >= 0) {
    // Deaths and exposures are the data; the Gaussian model then takes their crude rates.
    roles.value = -1;
    roles.weight = -1;
  } else if (roles.value < 0) {
    roles.value = keys.findIndex((_, i) => !taken.has(i) && i !== roles.label);
  }
  return roles;
}

// Returns a label cell as { value, open }: its number, and whether it carries a "+" (an open
// class such as "100+").
function readLabel(cell, where) {
  const text = cell.trim();
  const open = text.endsWith("+");
  const value = readNumber(open ? text.slice(0, -1) : text, where);
  if (Number.isNaN(value))
    throw new DataError(`${where}: the label is empty: give every row its label`);
  return { value, open };
}

// Returns the greatest common divisor of two non-negative integers.
function gcd(a, b) {
  return b === 0 ? a : gcd(b, a % b);
}

// Returns the evenly spaced grid of the distinct sorted labels: { first, step, count } such that
// every label is first + k * step. Whole-number labels take the largest whole step dividing
// every difference (gaps between them are positions to fill); other labels must be evenly
// spaced already. what names the labels in a message.
function gridOf(labels, what) {
  if (labels.length === 1) return { first: labels[0], step: 1, count: 1 };
  if (labels.every(Number.isInteger)) {
    let step = 0;
    for (let i = 1; i < labels.length; ++i) step = gcd(step, labels[i] - labels[0]);
    return { first: labels[0], step, count: (labels[labels.length - 1] - labels[0]) / step + 1 };
  }
  const step = labels[1] - labels[0];
  for (let i = 2; i < labels.length; ++i) {
    if (Math.abs(labels[i] - labels[i - 1] - step) > 1e-9 * Math.abs(step)) {
      throw new DataError(
        `the ${what} ${labels[i - 1]} and ${labels[i]} are not one step of ${step} apart: ` +
          `${what} that are not whole numbers must be evenly spaced`,
      );
    }
  }
  return { first: labels[0], step, count: labels.length };
}

// Returns the index on the grid of a label.
function gridIndex(grid, value) {
  return Math.round((value - grid.first) / grid.step);
}

// Returns the grid of a column of labels, sorted, checking the open class: { grid, open (the
// label shown with "+", or null), sorted (whether the file had them in order) }.
function labelAxis(table, column, what, distinct) {
  const name = table.header[column];
  const read = table.rows.map((row, r) =>
    readLabel(row[column], `line ${table.lines[r]}, column "${name}"`),
  );
  const values = read.map((l) => l.value);
  const sorted = values.every((v, i) => i === 0 || v >= values[i - 1]);
  const unique = [...new Set(values)].sort((a, b) => a - b);
  const openRows = read.map((l, r) => (l.open ? r : -1)).filter((r) => r >= 0);
  let open = null;
  for (const r of openRows) {
    if (read[r].value !== unique[unique.length - 1]) {
      throw new DataError(
        `line ${table.lines[r]}: the open class "${table.rows[r][column]}" must be the last of ` +
          `the ${what}`,
      );
    }
    open = read[r].value;
  }
  if (distinct && unique.length !== values.length) {
    const seen = new Map();
    values.forEach((v, r) => {
      if (seen.has(v)) {
        throw new DataError(
          `lines ${table.lines[seen.get(v)]} and ${table.lines[r]} both give ${name} ${v}: ` +
            "keep one of them",
        );
      }
      seen.set(v, r);
    });
  }
  return { grid: gridOf(unique, what), open, sorted, values };
}

// Returns the labels of a grid as shown: numbers, the open class with its "+".
function labelsOf(axis) {
  const out = [];
  for (let k = 0; k < axis.grid.count; ++k) {
    const v = axis.grid.first + k * axis.grid.step;
    out.push(axis.open !== null && v === axis.open ? `${v}+` : `${Number(v.toPrecision(12))}`);
  }
  return out;
}

// Reads the data of the chosen columns. roles: the columns of guessColumns (label may be -1 for
// rows in the file's order; year -1 for a series); model "poisson" (deaths and exposures) or
// "gaussian" (values and weights, or the crude rates deaths/exposure with the exposures as
// weights). Returns a dataset:
//   { kind: "series" | "table", model, labelName, yearName, ages (labels shown), years,
//     positions: the ages' numbers, yearValues, rows, columns, y, w (Float64Arrays row by row:
//     deaths and exposures, or values and weights, NaN where missing), deaths, exposures (the
//     columns when given, else null), filled (labels added for gaps), notes (what was done) }.
export function readDataset(table, roles, model) {
  const notes = [];
  const need = (role, text) => {
    if (roles[role] < 0) throw new DataError(`choose the column of ${text}`);
    return roles[role];
  };
  const deathsColumn = model === "poisson" || roles.value < 0 ? need("deaths", "deaths") : -1;
  const exposureColumn = deathsColumn >= 0 ? need("exposure", "exposures") : -1;
  const valueColumn = deathsColumn >= 0 ? -1 : need("value", "values");
  const weightColumn = deathsColumn >= 0 ? -1 : roles.weight;
  const cellNumber = (column) => (row, r) =>
    readNumber(
      row[column],
      `line ${table.lines[r]}, column "${table.header[column]}"`,
      table.delimiter !== ",",
    );
  const deaths = deathsColumn >= 0 ? table.rows.map(cellNumber(deathsColumn)) : null;
  const exposures = exposureColumn >= 0 ? table.rows.map(cellNumber(exposureColumn)) : null;
  const values = valueColumn >= 0 ? table.rows.map(cellNumber(valueColumn)) : null;
  const weights = weightColumn >= 0 ? table.rows.map(cellNumber(weightColumn)) : null;
  const n = table.rows.length;
  let rowOf;
  let ages;
  let positions;
  let rows;
  let columns = 1;
  let years = null;
  let yearValues = null;
  let colOf = () => 0;
  if (roles.label >= 0) {
    const axis = labelAxis(table, roles.label, "ages", roles.year < 0);
    rowOf = (r) => gridIndex(axis.grid, axis.values[r]);
    ages = labelsOf(axis);
    positions = ages.map((_, k) => axis.grid.first + k * axis.grid.step);
    rows = axis.grid.count;
    if (!axis.sorted && roles.year < 0)
      notes.push(`the rows were not in order of ${table.header[roles.label]}: taken in that order`);
  } else {
    rowOf = (r) => r;
    positions = table.rows.map((_, r) => r + 1);
    ages = positions.map(String);
    rows = n;
  }
  if (roles.year >= 0) {
    if (roles.label < 0)
      throw new DataError("a table needs the column of ages as well as that of years");
    const axis = labelAxis(table, roles.year, "years", false);
    colOf = (r) => gridIndex(axis.grid, axis.values[r]);
    years = labelsOf(axis);
    yearValues = years.map((_, k) => axis.grid.first + k * axis.grid.step);
    columns = axis.grid.count;
  }
  if (rows * columns > 4000000) {
    throw new DataError(
      `the data span ${rows} x ${columns} positions, more than the page graduates: check the ` +
        "columns of ages and years",
    );
  }
  const y = new Float64Array(rows * columns).fill(NaN);
  const w = new Float64Array(rows * columns).fill(NaN);
  const given = new Int32Array(rows * columns).fill(-1);
  for (let r = 0; r < n; ++r) {
    const at = rowOf(r) * columns + colOf(r);
    if (given[at] >= 0) {
      throw new DataError(
        `lines ${table.lines[given[at]]} and ${table.lines[r]} both give ${table.header[roles.label]} ` +
          `${table.rows[r][roles.label]}, ${table.header[roles.year]} ${table.rows[r][roles.year]}: keep one of them`,
      );
    }
    given[at] = r;
    if (deaths !== null) {
      // The crude rate of a position without exposure is a missing observation.
      y[at] = model === "poisson" ? deaths[r] : exposures[r] > 0 ? deaths[r] / exposures[r] : NaN;
      w[at] = exposures[r];
    } else {
      y[at] = values[r];
      w[at] = weights === null ? 1 : weights[r];
    }
  }
  const filled = [];
  for (let at = 0; at < rows * columns; ++at) {
    if (given[at] < 0)
      filled.push(
        columns === 1 ? ages[at] : `${ages[Math.floor(at / columns)]}, ${years[at % columns]}`,
      );
  }
  if (filled.length > 0) {
    notes.push(
      `${filled.length} position${filled.length > 1 ? "s" : ""} missing from the file (${filled.slice(0, 5).join("; ")}` +
        `${filled.length > 5 ? "; ..." : ""}) graduated as missing observations`,
    );
  }
  return {
    kind: columns === 1 && roles.year < 0 ? "series" : "table",
    model: deaths !== null && model === "poisson" ? "poisson" : "gaussian",
    crude: deaths !== null && model !== "poisson",
    labelName: roles.label >= 0 ? table.header[roles.label] : "row",
    yearName: roles.year >= 0 ? table.header[roles.year] : null,
    ages,
    positions,
    years,
    yearValues,
    rows,
    columns,
    y,
    w,
    given,
    table,
    roles,
    filled,
    notes,
  };
}

// Returns the positions to add [before, after] along the ages so that the graduation reaches
// age `to` (NaN or within the data: none); to must lie on the ages' grid.
export function extensionTo(dataset, to) {
  if (Number.isNaN(to)) return [0, 0];
  const first = dataset.positions[0];
  const last = dataset.positions[dataset.positions.length - 1];
  const step = dataset.positions.length > 1 ? dataset.positions[1] - first : 1;
  const k = (to - first) / step;
  if (Math.abs(k - Math.round(k)) > 1e-9) {
    throw new DataError(
      `extend to ${to}: the ages run from ${first} in steps of ${step}, so it must be one of them`,
    );
  }
  if (to > last) return [0, Math.round((to - last) / step)];
  if (to < first) return [Math.round((first - to) / step), 0];
  return [0, 0];
}
