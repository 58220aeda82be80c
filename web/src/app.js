// The page: reads the data the user gives (an example, a file, pasted cells), graduates it with
// the package, and shows the result: the plot, the factors, edf and criteria, the values and the
// downloads. A failure shows as a message beside the input that caused it, never as a blank
// page. Every number shown is the library's or the file's.

import { DataError, parseCsv } from "./csv.js";
import { guessColumns, readDataset } from "./data.js";
import { csvOfRun, graduateDataset, numberText, rawRate } from "./graduation.js";
import { curveSvg, escapeXml, heatmapSvg } from "./plot.js";

const ROLES = ["label", "year", "deaths", "exposure", "value", "weight"];
const state = {
  table: null,
  source: "",
  base: "kervel",
  dataset: null,
  run: null,
  svg: "",
  sliceSvg: "",
  runs: 0,
};

// Returns the element of the page with the id.
function element(id) {
  return document.getElementById(id);
}

// Shows the error's message in the box: the reading's DataError, the package's errors (the
// library's status line with its hint) and the arguments it refuses all say what to do.
function showError(box, error) {
  element(box).textContent =
    error instanceof Error ? error.message : `Unexpected failure: ${error}`;
  element(box).hidden = false;
}

// Empties and hides the error box.
function clearError(box) {
  element(box).textContent = "";
  element(box).hidden = true;
}

// Returns a number as shown to a reader: 6 significant digits, an exponent for the very large
// and the very small, a zero without its sign.
function shown(x) {
  if (x === null || x === undefined || Number.isNaN(x)) return "";
  if (x === 0) return "0";
  const a = Math.abs(x);
  if (a >= 1e7 || a < 1e-4)
    return x
      .toExponential(5)
      .replace(/\.?0+e/, "e")
      .replace("e+", "e");
  return String(Number(x.toPrecision(6)));
}

// Returns the HTML of a number shown, carrying its exact value (the shortest text that reads
// back as the same double) in data-value.
function numberHtml(x, name = "") {
  const attr = name ? ` data-name="${name}"` : "";
  return `<span class="number"${attr} data-value="${numberText(x)}">${shown(x)}</span>`;
}

// Shows the text in the status line above the plot.
function setStatus(text) {
  element("status").textContent = text;
}

// Fills the column choices from the header, selecting the columns of roles.
function fillColumns(header, roles) {
  for (const role of ROLES) {
    const select = element(`col-${role}`);
    const none = role === "label" ? "(none: rows in the file's order)" : "(none)";
    select.innerHTML = [
      `<option value="-1">${none}</option>`,
      ...header.map((name, k) => `<option value="${k}">${escapeXml(name)}</option>`),
    ].join("");
    select.value = String(roles[role]);
  }
  element("columns").disabled = false;
}

// Returns the columns chosen for each role, as guessColumns returns them.
function chosenRoles() {
  const roles = {};
  for (const role of ROLES) roles[role] = Number(element(`col-${role}`).value);
  return roles;
}

// Returns the model chosen: "poisson" or "gaussian".
function chosenModel() {
  return document.querySelector('input[name="model"]:checked').value;
}

// Reads the text of a file, an example or pasted cells, then graduates it with the settings.
function loadText(text, source, base) {
  clearError("data-error");
  clearError("run-error");
  state.table = null;
  state.dataset = null;
  try {
    state.table = parseCsv(text);
  } catch (error) {
    element("data-source").textContent = `${source}: not read.`;
    showError("data-error", error);
    clearResults();
    setStatus("The data could not be read: see the message beside the input.");
    return;
  }
  state.source = source;
  state.base = base;
  const roles = guessColumns(state.table.header);
  fillColumns(state.table.header, roles);
  const model = roles.deaths >= 0 && roles.exposure >= 0 ? "poisson" : "gaussian";
  document.querySelector(`input[name="model"][value="${model}"]`).checked = true;
  element("data-source").textContent =
    `${source}: ${state.table.rows.length} rows, columns ${state.table.header.join(", ")}.`;
  readAndGraduate();
}

// Reads the dataset from the table with the chosen columns and model, then graduates it.
function readAndGraduate() {
  clearError("data-error");
  element("data-notes").innerHTML = "";
  state.dataset = null;
  if (state.table === null) return;
  try {
    state.dataset = readDataset(state.table, chosenRoles(), chosenModel());
  } catch (error) {
    showError("data-error", error);
    clearResults();
    setStatus("The data could not be read: see the message beside the input.");
    return;
  }
  const d = state.dataset;
  element("data-notes").innerHTML = d.notes.map((n) => `<li>${escapeXml(n)}</li>`).join("");
  element("order-one").hidden = d.kind !== "series";
  element("order-two").hidden = d.kind === "series";
  showFactors();
  graduateNow();
}

// Returns the number in a text box, or throws a DataError naming it.
function numberIn(id, what, optional = false) {
  const text = element(id).value.trim();
  if (optional && text === "") return NaN;
  const x = Number(text);
  if (text === "" || !Number.isFinite(x)) {
    throw new DataError(
      `${what}: "${text}" is not a number${optional ? " (leave it empty for none)" : ""}`,
    );
  }
  return x;
}

// Returns the settings of the form: { order, orders, criterion, h, v, extendTo, level }.
function chosenSettings() {
  const criterion = element("criterion").value;
  return {
    order: Number(element("order").value),
    orders: [Number(element("order-years").value), Number(element("order-ages").value)],
    criterion,
    h: criterion === "given" ? numberIn("h", "h") : NaN,
    v:
      criterion === "given" && state.dataset && state.dataset.kind === "table"
        ? numberIn("v", "v")
        : NaN,
    extendTo: numberIn("extend-to", "Extend to age", true),
    level: numberIn("level", "The level of the limits"),
  };
}

// Shows the boxes of the factors when they are given by hand.
function showFactors() {
  const given = element("criterion").value === "given";
  const table = state.dataset !== null && state.dataset.kind === "table";
  element("factors").hidden = !given;
  element("v-box").hidden = !table;
  element("h-name").textContent = table ? "h, across the years" : "h";
}

// Graduates the dataset with the settings and shows the result, or the error beside the
// settings.
function graduateNow() {
  clearError("run-error");
  if (state.dataset === null) return;
  setStatus("Graduating\u2026");
  try {
    state.run = graduateDataset(globalThis.Kervel, state.dataset, chosenSettings());
    render(state.run);
  } catch (error) {
    clearResults();
    showError("run-error", error);
    setStatus("The graduation failed: see the message beside the settings.");
  }
  state.runs += 1;
  document.body.dataset.runs = String(state.runs);
}

// Takes the last result off the page.
function clearResults() {
  state.run = null;
  for (const id of ["figure", "slice", "summary-list", "values-table"]) element(id).innerHTML = "";
  for (const id of ["summary", "values", "downloads", "slice-box"]) element(id).hidden = true;
  state.svg = "";
  state.sliceSvg = "";
}

// Returns what a run shows of one position k of its result (extended positions included): the
// observed value (crude rate or value) and its size (exposure or weight), NaN where nothing was
// observed.
function observedAt(run, k) {
  const d = run.dataset;
  const columns = d.kind === "series" ? 1 : d.columns;
  const a = Math.floor(k / columns) - run.ext[0];
  if (a < 0 || a >= d.rows) return { y: NaN, size: 0, at: -1 };
  const at = a * d.columns + (k % columns);
  const y = d.w[at] > 0 ? rawRate(d, at) : NaN;
  return { y, size: d.w[at], at };
}

// Returns the graduated value, standard error and limits of a run, as arrays of its length.
function shownColumns(run) {
  const r = run.result;
  if (run.dataset.model === "poisson")
    return { y: r.rates, se: r.se, lower: r.lower, upper: r.upper };
  return { y: r.values, se: r.se, lower: r.lower, upper: r.upper };
}

// Returns the SVG of the curve of column c of a run (c 0 for a series).
function curveOf(run, c, title) {
  const d = run.dataset;
  const columns = d.kind === "series" ? 1 : d.columns;
  const cols = shownColumns(run);
  const pick = (array) => (array === null ? null : run.ages.map((_, a) => array[a * columns + c]));
  const poisson = run.dataset.model === "poisson";
  const deathData = poisson || d.crude;
  const observed = { x: [], y: [], size: [], text: [] };
  run.ages.forEach((age, a) => {
    const o = observedAt(run, a * columns + c);
    observed.x.push(run.positions[a]);
    observed.y.push(o.y);
    observed.size.push(o.size);
    const row = o.at >= 0 && d.given[o.at] >= 0 ? d.table.rows[d.given[o.at]] : null;
    const what = deathData && row ? `${row[d.roles.deaths]} deaths / ${row[d.roles.exposure]}` : "";
    observed.text.push(`${d.labelName} ${age}: ${what ? `${what} = ` : ""}${shown(o.y)}`);
  });
  const first = run.positions[run.ext[0]];
  const last = run.positions[run.ext[0] + d.rows - 1];
  return curveSvg({
    title,
    xName: d.labelName,
    yName: deathData ? "death rate" : "value",
    sizeName: deathData ? "exposure" : "weight",
    x: run.positions,
    y: pick(cols.y),
    lower: pick(cols.lower),
    upper: pick(cols.upper),
    observed,
    log: poisson,
    level: run.settings.level,
    dataFrom: first,
    dataTo: last,
  });
}

// Returns the title of the plot of a run.
function titleOf(run) {
  const model = run.dataset.model === "poisson" ? "Poisson graduation" : "Gaussian graduation";
  const how =
    run.result.statistics && run.result.statistics.criterion
      ? `h by ${run.result.statistics.criterion.toUpperCase()}`
      : "h given";
  return `${state.source}: ${model}, ${how}`;
}

// Shows a run: its plot (for a table the heat maps and the curve of a chosen year), the summary,
// the values, the downloads and the time the library took.
function render(run) {
  const d = run.dataset;
  if (d.kind === "series") {
    state.svg = curveOf(run, 0, titleOf(run));
    element("figure").innerHTML = state.svg;
    element("slice-box").hidden = true;
    element("slice").innerHTML = "";
    state.sliceSvg = "";
    renderValues(run, 0);
  } else {
    const cols = shownColumns(run);
    const observed = new Float64Array(run.ages.length * d.columns).map(
      (_, k) => observedAt(run, k).y,
    );
    state.svg = heatmapSvg({
      title: titleOf(run),
      rowName: d.labelName,
      columnName: d.yearName,
      rows: run.ages.length,
      columns: d.columns,
      rowValues: run.positions,
      columnValues: d.yearValues,
      graduated: cols.y,
      observed,
      log: d.model === "poisson",
      valueName: d.model === "poisson" || d.crude ? "death rate" : "value",
    });
    element("figure").innerHTML = state.svg;
    const select = element("slice-year");
    const previous = select.value;
    select.innerHTML = d.years
      .map((y, c) => `<option value="${c}">${escapeXml(y)}</option>`)
      .join("");
    // The year shown stays when the table is graduated again; the last year for a new one.
    select.value =
      previous !== "" && Number(previous) < d.columns ? previous : String(d.columns - 1);
    element("slice-box").hidden = false;
    renderSlice(run);
  }
  renderSummary(run);
  element("downloads").hidden = false;
  const r = run.result;
  const size =
    d.kind === "series"
      ? `${run.ages.length} ${plural(d.labelName)}`
      : `${run.ages.length} x ${d.columns} table`;
  setStatus(
    `Graduated the ${size} by the ${d.model === "poisson" ? "Poisson" : "Gaussian"} model in ` +
      `${run.milliseconds < 10 ? run.milliseconds.toFixed(1) : Math.round(run.milliseconds)} ms` +
      `${r.statistics ? ` (${r.statistics.evaluations} graduation${r.statistics.evaluations > 1 ? "s" : ""})` : ""}.`,
  );
  element("status").dataset.ms = String(run.milliseconds);
}

// Shows the curve and the values of the chosen year of a table.
function renderSlice(run) {
  const c = Number(element("slice-year").value);
  state.sliceSvg = curveOf(
    run,
    c,
    `${state.source}, ${run.dataset.yearName} ${run.dataset.years[c]}`,
  );
  element("slice").innerHTML = state.sliceSvg;
  renderValues(run, c);
}

// Shows the table of values of column c of a run (c 0 for a series).
function renderValues(run, c) {
  const d = run.dataset;
  const columns = d.kind === "series" ? 1 : d.columns;
  const cols = shownColumns(run);
  const poisson = d.model === "poisson";
  const deathData = poisson || d.crude;
  const head = [
    d.labelName,
    ...(deathData ? ["deaths", "exposure", "crude rate"] : ["value", "weight"]),
    "graduated",
    poisson ? "se of the log-rate" : "se",
    `lower ${Math.round(run.settings.level * 1000) / 10} %`,
    `upper ${Math.round(run.settings.level * 1000) / 10} %`,
  ];
  const rows = run.ages.map((age, a) => {
    const k = a * columns + c;
    const o = observedAt(run, k);
    const given = o.at >= 0 && d.given[o.at] >= 0;
    const row = given ? d.table.rows[d.given[o.at]] : null;
    const data = deathData
      ? [
          row ? escapeXml(row[d.roles.deaths]) : "",
          row ? escapeXml(row[d.roles.exposure]) : "",
          given ? numberHtml(o.y) : "",
        ]
      : [given ? numberHtml(d.y[o.at]) : "", given ? numberHtml(d.w[o.at]) : ""];
    const graduated = [cols.y, cols.se, cols.lower, cols.upper].map((array, j) =>
      array ? numberHtml(array[k], ["rate", "se", "lower", "upper"][j]) : "",
    );
    return (
      `<tr class="${o.at < 0 ? "outside" : ""}" data-label="${escapeXml(age)}"><td>${escapeXml(age)}</td>` +
      `${[...data, ...graduated].map((x) => `<td>${x}</td>`).join("")}</tr>`
    );
  });
  element("values-title").textContent =
    d.kind === "series" ? "Graduated values" : `Graduated values, ${d.yearName} ${d.years[c]}`;
  element("values-table").innerHTML =
    `<thead><tr>${head.map((h) => `<th>${escapeXml(h)}</th>`).join("")}</tr></thead>` +
    `<tbody>${rows.join("")}</tbody>`;
  element("values").hidden = false;
}

// Returns the name of an axis as the plural of what it counts ("age" gives "ages").
function plural(name) {
  return name.endsWith("s") ? name : `${name}s`;
}

// Shows the model, the factors and how they were chosen, edf, the criteria and the rest.
function renderSummary(run) {
  const d = run.dataset;
  const r = run.result;
  const st = r.statistics;
  const poisson = d.model === "poisson";
  const items = [];
  const add = (term, html) => items.push(`<dt>${escapeXml(term)}</dt><dd>${html}</dd>`);
  add(
    "Model",
    poisson
      ? "Poisson: deaths and exposures, the log of the death rate graduated"
      : d.crude
        ? "Gaussian: the crude rates, weighted by the exposures"
        : "Gaussian: the values and their weights",
  );
  if (d.kind === "series") {
    add(
      "Data",
      `${run.ages.length} ${escapeXml(plural(d.labelName))}, ${escapeXml(run.ages[0])} to ${escapeXml(run.ages[run.ages.length - 1])}` +
        `${run.ext[0] + run.ext[1] > 0 ? " (extended beyond the data)" : ""}`,
    );
    add("Order", String(run.settings.order));
    add("h", numberHtml(r.h, "h"));
  } else {
    const [ages, years] = [plural(d.labelName), plural(d.yearName)].map(escapeXml);
    add(
      "Data",
      `${run.ages.length} ${ages} x ${d.columns} ${years}${run.ext[0] + run.ext[1] > 0 ? " (extended beyond the data)" : ""}`,
    );
    add(
      "Orders",
      `${run.settings.orders[1]} across the ${ages}, ${run.settings.orders[0]} across the ${years}`,
    );
    add(`h, across the ${plural(d.yearName)}`, numberHtml(r.h[0], "h"));
    add(`v, across the ${plural(d.labelName)}`, numberHtml(r.h[1], "v"));
  }
  if (st === null) {
    add("Statistics", "none: no more observations than the penalty's null space holds");
  } else {
    const names = d.kind === "series" ? [""] : ["h ", "v "];
    const ranges = st.searchRange
      .map(([lo, hi], j) => `${names[j]}${shown(lo)} to ${shown(hi)}`)
      .join(", ");
    add(
      "Chosen by",
      st.criterion
        ? `${st.criterion.toUpperCase()}, in ${st.evaluations} graduations over ${ranges}`
        : "given by hand",
    );
    if (st.atBound.length > 0) {
      add(
        "At a bound",
        `<span class="warning">${escapeXml(st.atBound.join(", "))}: the criterion kept falling there; treat the choice with care</span>`,
      );
    }
    add("edf", numberHtml(st.edf, "edf"));
    add(poisson ? "Deviance" : "Fit (weighted sum of squares)", numberHtml(st.fit, "fit"));
    if (!poisson) add("Dispersion", numberHtml(st.dispersion, "dispersion"));
    add("REML", numberHtml(st.reml, "reml"));
    add("GCV", numberHtml(st.gcv, "gcv"));
    add("AIC", numberHtml(st.aic, "aic"));
    add("BIC", numberHtml(st.bic, "bic"));
    add(
      "Observations",
      `${st.n} of ${r.se.length} positions have a positive ${poisson || d.crude ? "exposure" : "weight"}`,
    );
  }
  element("summary-list").innerHTML = items.join("");
  element("summary").hidden = false;
}

// Offers the blob as a download of the given file name.
function download(name, blob) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// Returns the drawing (the plot, and for a table the chosen year's curve below it) as one SVG.
function figureSvg() {
  if (state.sliceSvg === "") return state.svg;
  const size = (svg) =>
    svg
      .match(/width="(\d+)" height="(\d+)"/)
      .slice(1)
      .map(Number);
  const [w1, h1] = size(state.svg);
  const [w2, h2] = size(state.sliceSvg);
  const width = Math.max(w1, w2);
  const inner = (svg, y) =>
    `<g transform="translate(0 ${y})">${svg.replace(/^<svg[^>]*>/, "").replace(/<\/svg>\s*$/, "")}</g>`;
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${h1 + h2}" viewBox="0 0 ${width} ${h1 + h2}" ` +
    `font-family="Helvetica, Arial, sans-serif" font-size="12"><rect width="${width}" height="${h1 + h2}" fill="#ffffff"/>` +
    `${inner(state.svg, 0)}${inner(state.sliceSvg, h1)}</svg>`
  );
}

// Resolves to the PNG of an SVG drawing at twice its size.
function pngOf(svg) {
  return new Promise((resolve, reject) => {
    const [width, height] = svg
      .match(/width="(\d+)" height="(\d+)"/)
      .slice(1)
      .map(Number);
    const image = new Image();
    image.onload = () => {
      const canvas = document.createElement("canvas");
      canvas.width = 2 * width;
      canvas.height = 2 * height;
      const context = canvas.getContext("2d");
      context.scale(2, 2);
      context.drawImage(image, 0, 0);
      canvas.toBlob(
        (blob) => (blob ? resolve(blob) : reject(new Error("the browser made no PNG"))),
        "image/png",
      );
    };
    image.onerror = () => reject(new Error("the browser could not draw the SVG"));
    image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  });
}

// Runs an event's handler, showing any failure in the box.
function guarded(box, handler) {
  return (event) => {
    try {
      handler(event);
    } catch (error) {
      showError(box, error);
    }
  };
}

// Connects the page's controls to what they do.
function connect() {
  const examples = globalThis.KERVEL_EXAMPLES;
  for (const button of document.querySelectorAll("[data-example]")) {
    button.addEventListener(
      "click",
      guarded("data-error", () => {
        const e = examples[button.dataset.example];
        loadText(e.text, e.title, e.base);
      }),
    );
  }
  element("file").addEventListener(
    "change",
    guarded("data-error", (event) => {
      const file = event.target.files[0];
      if (!file) return;
      const reader = new FileReader();
      reader.onload = guarded("data-error", () =>
        loadText(String(reader.result), file.name, file.name.replace(/\.[^.]*$/, "")),
      );
      reader.onerror = () =>
        showError("data-error", new DataError(`${file.name} could not be read: ${reader.error}`));
      reader.readAsText(file);
    }),
  );
  element("read-paste").addEventListener(
    "click",
    guarded("data-error", () => loadText(element("paste").value, "Pasted cells", "pasted")),
  );
  for (const role of ROLES)
    element(`col-${role}`).addEventListener("change", guarded("data-error", readAndGraduate));
  for (const radio of document.querySelectorAll('input[name="model"]'))
    radio.addEventListener("change", guarded("data-error", readAndGraduate));
  element("criterion").addEventListener(
    "change",
    guarded("run-error", () => {
      if (element("criterion").value === "given" && state.run) {
        const h = state.run.result.h;
        element("h").value = numberText(Array.isArray(h) ? h[0] : h);
        if (Array.isArray(h)) element("v").value = numberText(h[1]);
      }
      showFactors();
    }),
  );
  element("graduate").addEventListener("click", guarded("run-error", graduateNow));
  element("slice-year").addEventListener(
    "change",
    guarded("run-error", () => state.run && renderSlice(state.run)),
  );
  element("download-csv").addEventListener(
    "click",
    guarded("run-error", () => {
      download(
        `${state.base}_graduated.csv`,
        new Blob([csvOfRun(state.run)], { type: "text/csv" }),
      );
    }),
  );
  element("download-svg").addEventListener(
    "click",
    guarded("run-error", () => {
      download(`${state.base}_graduated.svg`, new Blob([figureSvg()], { type: "image/svg+xml" }));
    }),
  );
  element("download-png").addEventListener(
    "click",
    guarded("run-error", () => {
      pngOf(figureSvg()).then(
        (blob) => download(`${state.base}_graduated.png`, blob),
        (error) => showError("run-error", error),
      );
    }),
  );
}

// Graduates small made-up series and tables by each model, so that the browser has compiled the
// library's code fully before the first graduation of the user's data: a WebAssembly engine
// first runs code compiled quickly and optimises what runs often. Returns the milliseconds taken.
function warmUp(kervel) {
  const started = performance.now();
  const rows = 12;
  const columns = 10;
  const deaths = new Float64Array(rows * columns).map(
    (_, i) => 20 + 3 * Math.floor(i / columns) + ((i * 7) % 5),
  );
  const expo = new Float64Array(rows * columns).fill(1000);
  for (let k = 0; k < 8; ++k) {
    kervel.graduatePoisson2d(
      { rows, columns, data: deaths },
      { rows, columns, data: expo },
      { orders: [1 + (k % 2), 2] },
    );
    kervel.graduate2d(
      { rows, columns, data: deaths },
      { rows, columns, data: expo },
      { h: k % 2 ? "gcv" : "reml" },
    );
    kervel.graduatePoisson(deaths.subarray(0, 40), expo.subarray(0, 40), { order: 1 + (k % 3) });
    kervel.graduate(deaths.subarray(0, 40), null, { h: k % 2 ? "aic" : "bic" });
  }
  return performance.now() - started;
}

// Starts the page once the library has loaded.
function start() {
  window.addEventListener("error", (event) =>
    showError("run-error", event.error || new Error(event.message)),
  );
  connect();
  globalThis.Kervel.ready.then(
    () => {
      document.body.dataset.warmUp = String(warmUp(globalThis.Kervel));
      element("version").textContent = globalThis.Kervel.version;
      element("graduate").disabled = false;
      setStatus("Ready: choose an example, open a CSV file or paste cells.");
      document.body.dataset.ready = "true";
    },
    (error) => setStatus(`The library could not be loaded in this browser: ${error}`),
  );
}

if (typeof document !== "undefined") {
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
}
