// The front ends against what they promise: the defaults of the Python and R packages, the
// normal equations of a graduation solved independently, criteria that choose their minimum,
// missing observations, extension, tables in either form, limits and the dense solver.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import * as kervel from "../dist/kervel.mjs";

// Swedish men aged 60 to 79 in 2015 (examples/data/sweden).
const DEATHS = [
  368, 379, 440, 483, 541, 616, 726, 759, 819, 901, 978, 1129, 1045, 1014, 1047, 1128, 1101, 1153,
  1279, 1271,
];
const EXPOSURES = [
  56294.0, 56177.5, 56219.0, 55117.0, 55673.5, 57430.0, 58621.5, 59288.5, 59329.0, 58863.0, 57415.5,
  53970.5, 49115.0, 43388.0, 38650.0, 36594.5, 34462.5, 31624.5, 29041.0, 26695.0,
];

// The whole of the Swedish data: ages 60 to 100, deaths and exposures.
const SWEDEN = readFileSync(
  new URL("../../../examples/data/sweden/sweden_males_2015_ages60_100.csv", import.meta.url),
  "utf8",
)
  .trim()
  .split("\n")
  .slice(1)
  .map((line) => line.split(",").map(Number));

// The bit patterns of a value or an array's values, for exact comparison (NaN included).
function bitsOf(values) {
  const list = typeof values === "number" ? [values] : Array.from(values);
  const view = new DataView(new ArrayBuffer(8));
  return list.map((x) => {
    view.setFloat64(0, x, true);
    return view.getBigUint64(0, true).toString(16);
  });
}

function assertSameBits(a, b, what) {
  assert.deepEqual(bitsOf(a), bitsOf(b), what);
}

// The dense matrix W + h D^T D of a vector of n values, D the differences of the order.
function normalMatrix(n, order, h, weight) {
  let rows = [...Array(n).keys()].map((i) => [...Array(n).keys()].map((j) => (i === j ? 1 : 0)));
  for (let k = 0; k < order; ++k)
    rows = rows.slice(1).map((row, i) => row.map((x, j) => x - rows[i][j]));
  const a = [...Array(n).keys()].map((i) =>
    [...Array(n).keys()].map((j) => (i === j ? weight[i] : 0)),
  );
  for (const d of rows)
    for (let i = 0; i < n; ++i) for (let j = 0; j < n; ++j) a[i][j] += h * d[i] * d[j];
  return a;
}

// The inverse of a small dense matrix by Gauss-Jordan elimination with partial pivoting.
function inverse(a) {
  const n = a.length;
  const m = a.map((row, i) => [...row, ...[...Array(n).keys()].map((j) => (i === j ? 1 : 0))]);
  for (let c = 0; c < n; ++c) {
    let p = c;
    for (let r = c + 1; r < n; ++r) if (Math.abs(m[r][c]) > Math.abs(m[p][c])) p = r;
    [m[c], m[p]] = [m[p], m[c]];
    const pivot = m[c][c];
    m[c] = m[c].map((x) => x / pivot);
    for (let r = 0; r < n; ++r) {
      if (r !== c) {
        const f = m[r][c];
        m[r] = m[r].map((x, j) => x - f * m[c][j]);
      }
    }
  }
  return m.map((row) => row.slice(n));
}

function assertClose(actual, wanted, tolerance, what) {
  for (let i = 0; i < wanted.length; ++i) {
    const scale = Math.max(1, Math.abs(wanted[i]));
    assert.ok(
      Math.abs(actual[i] - wanted[i]) <= tolerance * scale,
      `${what}[${i}]: ${actual[i]} vs ${wanted[i]}`,
    );
  }
}

test("the defaults are those of the other front ends: order 2, h by REML, 95 % limits", () => {
  const given = kervel.graduatePoisson(DEATHS, EXPOSURES, { order: 2, h: "reml", level: 0.95 });
  const plain = kervel.graduatePoisson(DEATHS, EXPOSURES);
  for (const key of ["rates", "logRates", "se", "lower", "upper"])
    assertSameBits(plain[key], given[key], key);
  assert.equal(plain.statistics.criterion, "reml");
  assert.equal(plain.level, 0.95);
  const rates = DEATHS.map((d, i) => d / EXPOSURES[i]);
  const gauss = kervel.graduate(rates, EXPOSURES);
  assertSameBits(
    gauss.values,
    kervel.graduate(rates, EXPOSURES, { order: 2, h: "reml" }).values,
    "values",
  );
  assert.equal(gauss.statistics.criterion, "reml");
  const table = [DEATHS.slice(0, 10), DEATHS.slice(10)];
  const expo = [EXPOSURES.slice(0, 10), EXPOSURES.slice(10)].map((row) => row.map((e) => e / 2));
  // Two rows admit no vertical order 2: the default orders reach the library.
  assert.throws(
    () => kervel.graduatePoisson2d(table, expo),
    (e) => e.status === 11 && e.entry === "KVPO2",
  );
});

test("at a given h the values, the diagonal of the inverse and edf are those of the normal equations", () => {
  const raw = [1.0, 2.1, 2.9, 4.2, 5.0, 5.8, 7.1, 7.7, 9.4, 9.8, 11.5, 11.9];
  const weight = [1, 2, 1, 0.5, 1, 3, 1, 1, 2, 1, 0, 1];
  for (const [order, h] of [
    [1, 3],
    [2, 10],
    [3, 0.5],
    [4, 200],
  ]) {
    const g = kervel.graduate(raw, weight, { order, h });
    const ainv = inverse(normalMatrix(raw.length, order, h, weight));
    const values = ainv.map((row) => row.reduce((s, x, j) => s + x * weight[j] * raw[j], 0));
    assertClose(g.values, values, 1e-10, `order ${order} values`);
    assertClose(
      g.statistics.diagInverse,
      ainv.map((row, i) => row[i]),
      1e-10,
      `order ${order} diag`,
    );
    const edf = ainv.reduce((s, row, i) => s + row[i] * weight[i], 0);
    assertClose([g.statistics.edf], [edf], 1e-10, `order ${order} edf`);
    const se = g.statistics.diagInverse.map((d) => Math.sqrt(g.statistics.dispersion * d));
    assertClose(g.se, se, 1e-14, `order ${order} se`);
    assert.equal(g.statistics.criterion, null);
  }
});

test("each criterion, named in any case, chooses the factor that minimises it", () => {
  const deaths = SWEDEN.map((row) => row[1]);
  const exposures = SWEDEN.map((row) => row[2]);
  for (const name of ["reml", "GCV", "Aic", "bic "]) {
    const key = name.trim().toLowerCase();
    const chosen = kervel.graduatePoisson(deaths, exposures, { h: name });
    assert.equal(chosen.statistics.criterion, key);
    assert.equal(chosen.statistics.atBound.length, 0, name);
    const at = (h) => kervel.graduatePoisson(deaths, exposures, { h }).statistics[key];
    const best = chosen.statistics[key];
    assert.equal(at(chosen.h), best, `${name} at ${chosen.h}`);
    assert.ok(best < at(chosen.h * 1.5) && best < at(chosen.h / 1.5), `${name} at ${chosen.h}`);
  }
});

test("a NaN is a missing observation: the bits of weight or exposure 0 there", () => {
  const rates = DEATHS.map((d, i) => d / EXPOSURES[i]);
  const gap = rates.slice();
  gap[5] = NaN;
  const zero = rates.slice();
  zero[5] = 0;
  const weights = EXPOSURES.slice();
  weights[5] = 0;
  for (const h of [1e5, "gcv"]) {
    assertSameBits(
      kervel.graduate(gap, EXPOSURES, { h }).values,
      kervel.graduate(zero, weights, { h }).values,
      `h ${h}`,
    );
  }
  const deaths = DEATHS.slice();
  deaths[7] = NaN;
  const expo = EXPOSURES.slice();
  expo[7] = 0;
  assertSameBits(
    kervel.graduatePoisson(deaths, EXPOSURES).rates,
    kervel.graduatePoisson(DEATHS, expo).rates,
    "rates",
  );
});

test("extend adds positions without exposure, whose standard errors widen", () => {
  const extended = kervel.graduatePoisson(DEATHS, EXPOSURES, { extend: [2, 5] });
  const zeros = (k) => Array(k).fill(0);
  const padded = kervel.graduatePoisson(
    [...zeros(2), ...DEATHS, ...zeros(5)],
    [...zeros(2), ...EXPOSURES, ...zeros(5)],
  );
  assert.equal(extended.rates.length, DEATHS.length + 7);
  for (const key of ["rates", "se", "lower", "upper"])
    assertSameBits(extended[key], padded[key], key);
  const n = extended.se.length;
  for (let i = n - 5; i < n; ++i) assert.ok(extended.se[i] > extended.se[i - 1], `se at ${i}`);
  const table = kervel.graduatePoisson2d(
    [
      DEATHS.slice(0, 10),
      DEATHS.slice(10, 20),
      DEATHS.slice(0, 10),
      DEATHS.slice(10, 20),
      DEATHS.slice(0, 10),
    ],
    [
      EXPOSURES.slice(0, 10),
      EXPOSURES.slice(10, 20),
      EXPOSURES.slice(0, 10),
      EXPOSURES.slice(10, 20),
      EXPOSURES.slice(0, 10),
    ],
    {
      orders: [2, 1],
      extend: [
        [1, 0],
        [0, 3],
      ],
    },
  );
  assert.deepEqual([table.rows, table.columns, table.rates.length], [6, 13, 78]);
});

test("a table as rows or as { rows, columns, data } gives the same bits", () => {
  const rows = 6;
  const columns = 7;
  const deaths = new Float64Array(rows * columns).map(
    (_, i) => 20 + ((i * 37) % 11) + 3 * Math.floor(i / columns),
  );
  const expo = new Float64Array(rows * columns).map((_, i) => 1000 + ((i * 53) % 17));
  const asRows = (data) =>
    [...Array(rows).keys()].map((r) => Array.from(data.subarray(r * columns, (r + 1) * columns)));
  const a = kervel.graduatePoisson2d(
    { rows, columns, data: deaths },
    { rows, columns, data: expo },
    { orders: [2, 1] },
  );
  const b = kervel.graduatePoisson2d(asRows(deaths), asRows(expo), { orders: [2, 1] });
  assertSameBits(a.rates, b.rates, "rates");
  assert.deepEqual(a.statistics.h.length, 2);
  const g = kervel.graduate2d(asRows(deaths), null, { orders: [1, 1], h: [2, 3] });
  assertSameBits(
    g.values,
    kervel.graduate2d({ rows, columns, data: deaths }, null, { orders: [1, 1], h: [2, 3] }).values,
    "values",
  );
  assert.deepEqual(g.h, [2, 3]);
});

test("limits gives the bits of a result's limits, at any level", () => {
  const p = kervel.graduatePoisson(DEATHS, EXPOSURES);
  const band = kervel.limits(p.logRates, p.se, { family: "poisson" });
  for (const key of ["lower", "upper"]) assertSameBits(band[key], p[key], key);
  assertSameBits(band.value, p.rates, "rates");
  const narrow = kervel.limits(p.logRates, p.se, { family: "poisson", level: 0.5 });
  for (let i = 0; i < p.rates.length; ++i) {
    assert.ok(
      p.lower[i] < narrow.lower[i] && narrow.lower[i] < p.rates[i] && p.rates[i] < narrow.upper[i],
    );
  }
  const g = kervel.graduate([1, 2.2, 2.9, 4.1, 5.2, 5.8, 7.1], null, { h: 1 });
  assertSameBits(kervel.limits(g.values, g.se).lower, g.lower, "Gaussian lower");
});

test("solve: one right-hand side or several, a or its transpose", () => {
  const a = [
    [4, 1, 0],
    [1, 3, 1],
    [0, 2, 5],
  ];
  const b = [1, 2, 3];
  for (const transpose of [false, true]) {
    const { x, residual } = kervel.solve(a, b, { transpose });
    const m = transpose ? a[0].map((_, j) => a.map((row) => row[j])) : a;
    assertClose(
      m.map((row) => row.reduce((s, v, j) => s + v * x[j], 0)),
      b,
      1e-15,
      "a x",
    );
    assert.ok(residual >= 0 && residual < 1e-15);
    const two = kervel.solve(
      a,
      [
        [1, 5],
        [2, 6],
        [3, 7],
      ],
      { transpose },
    );
    assert.deepEqual([two.x.rows, two.x.columns], [3, 2]);
    assertSameBits(
      [0, 1, 2].map((i) => two.x.data[2 * i]),
      x,
      "first column",
    );
  }
});
