// A dataset graduated by the package with the page's settings, and what the page gives back:
// the graduated table as CSV (every number as the shortest text that reads back as the same
// double) and the summary's numbers. The defaults are those of the other front ends: the Poisson
// model for deaths and exposures, order 2, h chosen by REML, limits at 0.95.

import { DataError } from "./csv.js";
import { extensionTo } from "./data.js";

// Returns the labels of the ages after extending by ext = [before, after] positions.
function extendedAges(dataset, ext) {
  const first = dataset.positions[0];
  const step = dataset.positions.length > 1 ? dataset.positions[1] - first : 1;
  const positions = [];
  for (let k = -ext[0]; k < dataset.positions.length + ext[1]; ++k)
    positions.push(Number((first + k * step).toPrecision(12)));
  const ages = positions.map((p, k) =>
    k >= ext[0] && k - ext[0] < dataset.ages.length ? dataset.ages[k - ext[0]] : String(p),
  );
  return { positions, ages };
}

// Graduates the dataset. settings: { order, orders: [across years, across ages], criterion
// ("reml", "gcv", "aic", "bic" or "given"), h, v (the factors when given), extendTo (an age, or
// NaN), level }. Returns { dataset, settings, ext, positions, ages, result (the package's),
// milliseconds }.
export function graduateDataset(kervel, dataset, settings) {
  const ext = extensionTo(dataset, settings.extendTo);
  const lastAge = dataset.ages[dataset.ages.length - 1];
  if (ext[1] > 0 && lastAge.endsWith("+")) {
    throw new DataError(
      `the last age ${lastAge} is an open class: the graduation cannot be extended beyond it`,
    );
  }
  const h = settings.criterion === "given" ? null : settings.criterion;
  const started = performance.now();
  let result;
  if (dataset.kind === "series") {
    const options = {
      order: settings.order,
      h: h || settings.h,
      extend: ext,
      level: settings.level,
    };
    result =
      dataset.model === "poisson"
        ? kervel.graduatePoisson(dataset.y, dataset.w, options)
        : kervel.graduate(dataset.y, dataset.w, options);
  } else {
    const deaths = { rows: dataset.rows, columns: dataset.columns, data: dataset.y };
    const expo = { rows: dataset.rows, columns: dataset.columns, data: dataset.w };
    const options = {
      orders: settings.orders,
      h: h || [settings.h, settings.v],
      extend: [ext, [0, 0]],
      level: settings.level,
    };
    result =
      dataset.model === "poisson"
        ? kervel.graduatePoisson2d(deaths, expo, options)
        : kervel.graduate2d(deaths, expo, options);
  }
  const milliseconds = performance.now() - started;
  return { dataset, settings, ext, ...extendedAges(dataset, ext), result, milliseconds };
}

// Returns a double as the CSV writes it: the shortest text that reads back as the same double
// (a zero without its sign), or "" for NaN.
export function numberText(x) {
  if (Number.isNaN(x)) return "";
  return x === 0 ? "0" : String(x);
}

// Returns a cell quoted as CSV needs it.
function csvCell(text) {
  return /[",\n\r]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

// Returns the name suffix of the limits at the level: "95" for 0.95.
function levelName(level) {
  return String(Number((level * 100).toPrecision(10))).replace(".", "_");
}

// Returns the graduated values of a run and their columns: { names, columns } with columns
// arrays of the result's length.
function graduatedColumns(run) {
  const r = run.result;
  const lv = levelName(run.settings.level);
  if (run.dataset.model === "poisson") {
    return {
      names: ["graduated", "graduated_se_log", `graduated_lower${lv}`, `graduated_upper${lv}`],
      columns: [r.rates, r.se, r.lower, r.upper],
    };
  }
  const none = new Float64Array(r.values.length).fill(NaN);
  return {
    names: ["graduated", "graduated_se", `graduated_lower${lv}`, `graduated_upper${lv}`],
    columns: [r.values, r.se || none, r.lower || none, r.upper || none],
  };
}

// Returns the graduated table as CSV text: one line per position (per age and year for a
// table), the label(s), the data the graduation read (empty where the file had nothing), the
// crude rate for deaths and exposures, then the graduated values, their standard errors (of the
// log-rates for the Poisson model) and the limits at the level.
export function csvOfRun(run) {
  const d = run.dataset;
  const { names, columns } = graduatedColumns(run);
  const deathData = d.model === "poisson" || d.crude;
  const dataNames = deathData ? ["deaths", "exposure", "deaths/exposure"] : ["value", "weight"];
  const labelNames = d.kind === "series" ? [d.labelName] : [d.labelName, d.yearName || "column"];
  const lines = [[...labelNames, ...dataNames, ...names].map(csvCell).join(",")];
  const years = d.kind === "series" ? [""] : d.years;
  const before = run.ext[0];
  for (let a = 0; a < run.ages.length; ++a) {
    for (let c = 0; c < years.length; ++c) {
      const k = a * years.length + c;
      const inData = a >= before && a - before < d.rows;
      const at = (a - before) * d.columns + c;
      const given = inData && d.given[at] >= 0;
      const labels = d.kind === "series" ? [run.ages[a]] : [run.ages[a], years[c]];
      let data;
      if (!given) {
        data = dataNames.map(() => "");
      } else if (deathData) {
        // The deaths and exposure as the file gave them, and their crude rate where it exists.
        const row = d.table.rows[d.given[at]];
        const rate = Number.isNaN(d.y[at]) || !(d.w[at] > 0) ? "" : numberText(rawRate(d, at));
        data = [row[d.roles.deaths].trim(), row[d.roles.exposure].trim(), rate];
      } else {
        data = [numberText(d.y[at]), numberText(d.w[at])];
      }
      lines.push(
        [...labels, ...data, ...columns.map((col) => numberText(col[k]))].map(csvCell).join(","),
      );
    }
  }
  return `${lines.join("\n")}\n`;
}

// Returns the crude rate deaths/exposure of a position of the dataset.
export function rawRate(d, at) {
  if (d.model === "poisson") return d.y[at] / d.w[at];
  return d.y[at];
}
