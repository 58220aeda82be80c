// The pictures of a graduation, drawn as SVG text (so that the same drawing is shown, saved as
// SVG and turned into PNG): the curve of a series with its band and the observations, and a
// heat map of a table with contour lines beside the observed table on the same colour scale.
// Only the positions on the page are computed here; every number shown comes from the library
// or from the data.

// Returns text with the characters that SVG and HTML give a meaning escaped.
export function escapeXml(text) {
  return String(text).replace(
    /[&<>"']/g,
    (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c],
  );
}

// Returns a number as a tick label: short, without trailing zeros.
function tickText(v) {
  if (v === 0) return "0";
  const a = Math.abs(v);
  if (a >= 1e-3 && a < 1e5) return String(Number(v.toPrecision(4)));
  return v.toExponential(0).replace("e+", "e");
}

// Returns evenly spaced round values covering [lo, hi], about count of them.
export function linearTicks(lo, hi, count = 6) {
  if (!(hi > lo)) return [lo];
  const rough = (hi - lo) / count;
  const power = 10 ** Math.floor(Math.log10(rough));
  const step = [1, 2, 2.5, 5, 10].map((m) => m * power).find((s) => s >= rough);
  const ticks = [];
  for (let k = Math.ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; ++k)
    ticks.push(Number((k * step).toPrecision(12)));
  return ticks;
}

// Returns the round values of a logarithmic axis over [lo, hi] (both > 0): the powers of ten,
// with 2 and 5 times them when the axis spans few decades.
export function logTicks(lo, hi) {
  const first = Math.floor(Math.log10(lo));
  const last = Math.ceil(Math.log10(hi));
  const multiples = last - first <= 3 ? [1, 2, 5] : [1];
  const ticks = [];
  for (let k = first; k <= last; ++k) {
    for (const m of multiples) {
      const v = Number((m * 10 ** k).toPrecision(12));
      if (v >= lo * (1 - 1e-12) && v <= hi * (1 + 1e-12)) ticks.push(v);
    }
  }
  return ticks.length >= 2 ? ticks : [lo, hi].map((v) => Number(v.toPrecision(2)));
}

// Returns a scale: the page coordinate of a value, mapping [lo, hi] onto [from, to], on a log
// scale when log.
function scale(lo, hi, from, to, log) {
  const f = log ? Math.log10 : (v) => v;
  const a = f(lo);
  const b = f(hi);
  return (v) => from + ((f(v) - a) / (b - a || 1)) * (to - from);
}

// Returns a page coordinate as SVG text, to two decimals (0 for a value off the scale).
function fixed(v) {
  return Number.isFinite(v) ? v.toFixed(2) : "0";
}

// Returns the SVG of the curve of a series. drawing: { title, xName, yName, x (positions), y
// (graduated), lower, upper (the band, or null), observed: { x, y, size, text } (y NaN where
// nothing was observed, size the exposure or weight, text the tooltip of each), log, level,
// dataFrom, dataTo (the positions of the first and last observation, for the extrapolated part),
// width, height }.
export function curveSvg(drawing) {
  const { width = 720, height = 440, log } = drawing;
  const left = 72;
  const right = 18;
  const top = 38;
  const bottom = 52;
  const ys = [...drawing.y];
  if (drawing.lower) ys.push(...drawing.lower, ...drawing.upper);
  ys.push(...drawing.observed.y.filter((v) => Number.isFinite(v) && (!log || v > 0)));
  const shown = ys.filter((v) => Number.isFinite(v) && (!log || v > 0));
  let lo = Math.min(...shown);
  let hi = Math.max(...shown);
  if (log) {
    const pad = (Math.log10(hi) - Math.log10(lo)) * 0.04 || 0.1;
    lo /= 10 ** pad;
    hi *= 10 ** pad;
  } else {
    const pad = (hi - lo) * 0.04 || Math.abs(hi) * 0.1 || 1;
    lo -= pad;
    hi += pad;
  }
  const x0 = Math.min(...drawing.x);
  const x1 = Math.max(...drawing.x);
  const sx = scale(x0, x1, left, width - right, false);
  const sy = scale(lo, hi, height - bottom, top, log);
  const clampY = (v) => sy(Math.min(Math.max(v, lo), hi));
  const out = [];
  out.push(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" ` +
      `font-family="Helvetica, Arial, sans-serif" font-size="12">`,
  );
  out.push(`<rect width="${width}" height="${height}" fill="#ffffff"/>`);
  out.push(
    `<text x="${left}" y="22" font-size="15" font-weight="bold">${escapeXml(drawing.title)}</text>`,
  );
  const yTicks = log ? logTicks(lo, hi) : linearTicks(lo, hi);
  for (const t of yTicks) {
    out.push(
      `<line x1="${left}" x2="${width - right}" y1="${fixed(sy(t))}" y2="${fixed(sy(t))}" stroke="#e3e3e3"/>`,
    );
    out.push(
      `<text x="${left - 6}" y="${fixed(sy(t) + 4)}" text-anchor="end">${tickText(t)}</text>`,
    );
  }
  for (const t of linearTicks(x0, x1, 8)) {
    out.push(
      `<line x1="${fixed(sx(t))}" x2="${fixed(sx(t))}" y1="${top}" y2="${height - bottom}" stroke="#f0f0f0"/>`,
    );
    out.push(
      `<text x="${fixed(sx(t))}" y="${height - bottom + 16}" text-anchor="middle">${tickText(t)}</text>`,
    );
  }
  out.push(
    `<rect x="${left}" y="${top}" width="${width - left - right}" height="${height - top - bottom}" fill="none" stroke="#888"/>`,
  );
  out.push(
    `<text x="${(left + width - right) / 2}" y="${height - 12}" text-anchor="middle">${escapeXml(drawing.xName)}</text>`,
  );
  out.push(
    `<text transform="translate(16 ${(top + height - bottom) / 2}) rotate(-90)" text-anchor="middle">` +
      `${escapeXml(drawing.yName)}${log ? " (log scale)" : ""}</text>`,
  );
  for (const edge of [drawing.dataFrom, drawing.dataTo]) {
    if (edge > x0 && edge < x1) {
      out.push(
        `<line x1="${fixed(sx(edge))}" x2="${fixed(sx(edge))}" y1="${top}" y2="${height - bottom}" stroke="#999" stroke-dasharray="4 3"/>`,
      );
    }
  }
  if (drawing.lower) {
    const upper = drawing.x.map((x, i) => `${fixed(sx(x))},${fixed(clampY(drawing.upper[i]))}`);
    const lower = drawing.x
      .map((x, i) => `${fixed(sx(x))},${fixed(clampY(drawing.lower[i]))}`)
      .reverse();
    out.push(
      `<polygon class="band" points="${[...upper, ...lower].join(" ")}" fill="#f4a582" fill-opacity="0.45" stroke="none"/>`,
    );
  }
  const maxSize = Math.max(...drawing.observed.size.filter((s) => s > 0), 0);
  drawing.observed.x.forEach((x, i) => {
    const v = drawing.observed.y[i];
    if (!Number.isFinite(v)) return;
    const title = `<title>${escapeXml(drawing.observed.text[i])}</title>`;
    if (log && v <= 0) {
      const px = sx(x);
      const py = height - bottom - 2;
      out.push(
        `<path class="zero" d="M${fixed(px - 4)},${fixed(py)} L${fixed(px + 4)},${fixed(py)} L${fixed(px)},${fixed(py - 7)} Z" ` +
          `fill="none" stroke="#2166ac">${title}</path>`,
      );
      return;
    }
    const r =
      maxSize > 0 ? 1.8 + 4.2 * Math.sqrt(Math.max(drawing.observed.size[i], 0) / maxSize) : 3;
    out.push(
      `<circle class="observed" cx="${fixed(sx(x))}" cy="${fixed(sy(v))}" r="${r.toFixed(2)}" fill="#2166ac" ` +
        `fill-opacity="0.75">${title}</circle>`,
    );
  });
  const line = drawing.x
    .map((x, i) => `${i === 0 ? "M" : "L"}${fixed(sx(x))},${fixed(clampY(drawing.y[i]))}`)
    .join(" ");
  out.push(`<path class="graduated" d="${line}" fill="none" stroke="#b2182b" stroke-width="2"/>`);
  // The legend at the top left, away from a curve that rises with age.
  const lx = left + 8;
  out.push(
    `<g transform="translate(${lx} ${top + 8})"><rect width="182" height="${drawing.lower ? 58 : 40}" fill="#ffffff" fill-opacity="0.85" stroke="#ccc"/>`,
  );
  out.push(
    `<circle cx="14" cy="13" r="4" fill="#2166ac" fill-opacity="0.75"/><text x="28" y="17">observed (area: ${escapeXml(drawing.sizeName)})</text>`,
  );
  out.push(
    `<line x1="6" x2="22" y1="31" y2="31" stroke="#b2182b" stroke-width="2"/><text x="28" y="35">graduated</text>`,
  );
  if (drawing.lower) {
    out.push(
      `<rect x="6" y="43" width="16" height="9" fill="#f4a582" fill-opacity="0.45"/>` +
        `<text x="28" y="52">${escapeXml(Math.round(drawing.level * 1000) / 10)} % pointwise limits</text>`,
    );
  }
  out.push("</g></svg>");
  return out.join("\n");
}

// Colours of the heat maps, from low to high (a perceptually even blue-green-yellow ramp).
const RAMP = [
  [68, 1, 84],
  [72, 40, 120],
  [62, 74, 137],
  [49, 104, 142],
  [38, 130, 142],
  [31, 158, 137],
  [53, 183, 121],
  [109, 205, 89],
  [180, 222, 44],
  [253, 231, 37],
];

// Returns the colour of t in [0, 1] on the ramp, as "rgb(r,g,b)".
function colourOf(t) {
  const u = Math.min(Math.max(t, 0), 1) * (RAMP.length - 1);
  const k = Math.min(Math.floor(u), RAMP.length - 2);
  const f = u - k;
  const c = RAMP[k].map((a, j) => Math.round(a + (RAMP[k + 1][j] - a) * f));
  return `rgb(${c[0]},${c[1]},${c[2]})`;
}

// Returns the segments of the contour at `level` of a grid of rows x columns values (row by
// row), each [x0, y0, x1, y1] in grid coordinates (column, row of the cell centres), by marching
// squares with linear interpolation along the edges.
export function contourSegments(values, rows, columns, level) {
  const segments = [];
  const at = (r, c) => values[r * columns + c];
  for (let r = 0; r + 1 < rows; ++r) {
    for (let c = 0; c + 1 < columns; ++c) {
      const v = [at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r + 1, c)];
      if (!v.every(Number.isFinite)) continue;
      const corners = [
        [c, r],
        [c + 1, r],
        [c + 1, r + 1],
        [c, r + 1],
      ];
      const crossings = [];
      for (let e = 0; e < 4; ++e) {
        const a = v[e];
        const b = v[(e + 1) % 4];
        if (a < level !== b < level) {
          const t = (level - a) / (b - a);
          const [xa, ya] = corners[e];
          const [xb, yb] = corners[(e + 1) % 4];
          crossings.push([xa + t * (xb - xa), ya + t * (yb - ya)]);
        }
      }
      if (crossings.length === 2) {
        segments.push([...crossings[0], ...crossings[1]]);
      } else if (crossings.length === 4) {
        // A saddle: the mean of the corners decides which pairs of crossings join.
        const centre = (v[0] + v[1] + v[2] + v[3]) / 4;
        const joinFirst = centre < level === v[0] < level;
        const order = joinFirst
          ? [
              [0, 3],
              [1, 2],
            ]
          : [
              [0, 1],
              [2, 3],
            ];
        for (const [i, j] of order) segments.push([...crossings[i], ...crossings[j]]);
      }
    }
  }
  return segments;
}

// Returns the SVG of a table: the graduated heat map with contour lines beside the observed
// one, on one colour scale, and the colour key. drawing: { title, rowName, columnName, rows,
// columns, rowValues, columnValues (the positions), graduated, observed (row by row, NaN where
// nothing is shown), log (values > 0 drawn on a log scale), valueName, observedRows (the rows of
// the table that hold data: an extended range shows none beyond them) }.
export function heatmapSvg(drawing) {
  const panel = 330;
  const left = 60;
  const gap = 70;
  const top = 56;
  const width = left + 2 * panel + gap + 120;
  const height = top + panel + 56;
  const f = drawing.log ? (v) => (v > 0 ? Math.log10(v) : NaN) : (v) => v;
  const g = Array.from(drawing.graduated, f);
  const o = Array.from(drawing.observed, f);
  const finite = [...g, ...o].filter(Number.isFinite);
  const lo = Math.min(...finite);
  const hi = Math.max(...finite);
  const t = (v) => (v - lo) / (hi - lo || 1);
  const { rows, columns } = drawing;
  const cw = panel / columns;
  const ch = panel / rows;
  const out = [];
  out.push(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" ` +
      `font-family="Helvetica, Arial, sans-serif" font-size="12">`,
  );
  out.push(`<rect width="${width}" height="${height}" fill="#ffffff"/>`);
  out.push(
    `<text x="${left}" y="22" font-size="15" font-weight="bold">${escapeXml(drawing.title)}</text>`,
  );
  const sx = (c) => c * cw;
  const sy = (r) => panel - (r + 1) * ch;
  const drawPanel = (x, values, name, cls) => {
    out.push(`<g class="${cls}" transform="translate(${x} ${top})">`);
    out.push(`<text x="0" y="-8" font-weight="bold">${escapeXml(name)}</text>`);
    for (let r = 0; r < rows; ++r) {
      for (let c = 0; c < columns; ++c) {
        const v = values[r * columns + c];
        const fill = Number.isFinite(v) ? colourOf(t(v)) : "#d9d9d9";
        out.push(
          `<rect x="${fixed(sx(c))}" y="${fixed(sy(r))}" width="${fixed(cw + 0.4)}" height="${fixed(ch + 0.4)}" fill="${fill}"/>`,
        );
      }
    }
    out.push(`<rect width="${panel}" height="${panel}" fill="none" stroke="#888"/>`);
    const col = linearTicks(drawing.columnValues[0], drawing.columnValues[columns - 1], 6);
    const step = columns > 1 ? drawing.columnValues[1] - drawing.columnValues[0] : 1;
    for (const v of col) {
      const px = sx((v - drawing.columnValues[0]) / step) + cw / 2;
      out.push(
        `<text x="${fixed(px)}" y="${panel + 16}" text-anchor="middle">${tickText(v)}</text>`,
      );
    }
    const row = linearTicks(drawing.rowValues[0], drawing.rowValues[rows - 1], 6);
    const rstep = rows > 1 ? drawing.rowValues[1] - drawing.rowValues[0] : 1;
    for (const v of row) {
      const py = sy((v - drawing.rowValues[0]) / rstep) + ch / 2;
      out.push(`<text x="-6" y="${fixed(py + 4)}" text-anchor="end">${tickText(v)}</text>`);
    }
    out.push(
      `<text x="${panel / 2}" y="${panel + 34}" text-anchor="middle">${escapeXml(drawing.columnName)}</text>`,
    );
    out.push("</g>");
  };
  drawPanel(left, g, `graduated ${drawing.valueName}`, "graduated");
  // The contour lines of the graduated table, at round values (of the rates, on a log scale).
  const round = drawing.log ? logTicks(10 ** lo, 10 ** hi).map(Math.log10) : linearTicks(lo, hi, 8);
  const levels = round.filter((v) => v > lo && v < hi);
  const paths = levels.map((level) => {
    const d = contourSegments(g, rows, columns, level)
      .map(
        ([a, b, c, e]) =>
          `M${fixed(sx(a) + cw / 2)},${fixed(sy(b) + ch / 2)}L${fixed(sx(c) + cw / 2)},${fixed(sy(e) + ch / 2)}`,
      )
      .join("");
    return `<path class="contour" d="${d}" fill="none" stroke="#ffffff" stroke-opacity="0.8" stroke-width="0.9"/>`;
  });
  out.push(`<g transform="translate(${left} ${top})">${paths.join("")}</g>`);
  out.push(
    `<text transform="translate(16 ${top + panel / 2}) rotate(-90)" text-anchor="middle">${escapeXml(drawing.rowName)}</text>`,
  );
  drawPanel(left + panel + gap, o, `observed ${drawing.valueName}`, "observed");
  // The colour key, its ticks at the contour levels.
  const kx = left + 2 * panel + gap + 24;
  const strips = 60;
  for (let k = 0; k < strips; ++k) {
    out.push(
      `<rect x="${kx}" y="${fixed(top + panel - ((k + 1) * panel) / strips)}" width="16" height="${fixed(panel / strips + 0.5)}" ` +
        `fill="${colourOf((k + 0.5) / strips)}"/>`,
    );
  }
  out.push(`<rect x="${kx}" y="${top}" width="16" height="${panel}" fill="none" stroke="#888"/>`);
  for (const level of levels) {
    const py = top + panel - t(level) * panel;
    const label = tickText(drawing.log ? Number((10 ** level).toPrecision(3)) : level);
    out.push(
      `<line x1="${kx}" x2="${kx + 20}" y1="${fixed(py)}" y2="${fixed(py)}" stroke="#333"/>`,
    );
    out.push(`<text x="${kx + 24}" y="${fixed(py + 4)}">${label}</text>`);
  }
  out.push(`<text x="${kx}" y="${top - 8}">${escapeXml(drawing.valueName)}</text>`);
  out.push("</svg>");
  return out.join("\n");
}
