// The shared case table of the C tests (tests/cases/case_table.h), run through the package in
// WebAssembly and compared bit for bit with the result lines of the native run
// (build/tests/cases_expected.txt, or the file KERVEL_CASES_RESULTS names).
//
// The inputs are made again here from the table's seeds by the C runner's exact integer
// operations. Every case of KVSM1, KVSM2 and SolvEq that the package can express goes through
// graduate, graduate2d or solve; every case of the batches and the statistics entry points
// through the library's exports with the arrays the C runner passes. Each result is formatted
// as the C runner formats it.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import * as kervel from "../dist/kervel.mjs";

const REPOSITORY = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..");
const HEADER = join(REPOSITORY, "tests", "cases", "case_table.h");
const RESULTS =
  process.env.KERVEL_CASES_RESULTS || join(REPOSITORY, "build", "tests", "cases_expected.txt");

const CONSTANTS = {
  KV_POKE_NONE: 0,
  KV_POKE_RAW: 1,
  KV_POKE_WEIGHT: 2,
  KV_POKE_STDWT: 3,
  KV_POKE_STD: 4,
  KV_TABLES: 0,
  KV_NULL_TABLES: 1,
  KV_RESIDUAL: 1.0,
  KV_SE_DINV: 0,
  KV_NULL_SE: 1,
  KV_NULL_DINV: 2,
  KV_NULL_SE_DINV: 3,
  NAN: NaN,
  INFINITY: Infinity,
};
const TABLES = {
  KVSM1: "kKvsm1Cases",
  KVSM2: "kKvsm2Cases",
  SolvEq: "kSolvEqCases",
  KVSM1N: "kKvsm1nCases",
  KVSM2N: "kKvsm2nCases",
  KVST1: "kKvst1Cases",
  KVST2: "kKvst2Cases",
  KVPO1: "kKvpo1Cases",
  KVPO2: "kKvpo2Cases",
};

// ---- the table ----

function valueOf(token, arrays) {
  const t = token.trim();
  if (t.startsWith('"')) return t.slice(1, -1);
  if (t in CONSTANTS) return CONSTANTS[t];
  if (t in arrays) return arrays[t];
  const x = Number(t);
  assert.ok(!Number.isNaN(x), `a token of the case table that is no number: ${t}`);
  return x;
}

// The top-level brace groups of an initialiser, each as its list of tokens.
function rowsOf(body) {
  const rows = [];
  let depth = 0;
  let current = "";
  for (const ch of body) {
    if (ch === "{" && ++depth === 1) {
      current = "";
      continue;
    }
    if (ch === "}" && --depth === 0) {
      rows.push(current.match(/"[^"]*"|[^,]+/g).filter((s) => s.trim() !== ""));
      continue;
    }
    if (depth >= 1) current += ch;
  }
  return rows;
}

function loadTable() {
  const text = readFileSync(HEADER, "utf8").replace(/\/\*[\s\S]*?\*\//g, "");
  const arrays = {};
  for (const m of text.matchAll(/static const double (\w+)\[\] = \{([^}]*)\};/g)) {
    arrays[m[1]] = m[2].split(",").map((v) => valueOf(v, {}));
  }
  const tables = {};
  for (const [entry, name] of Object.entries(TABLES)) {
    const m = text.match(new RegExp(`static const \\w+ ${name}\\[\\] = \\{([\\s\\S]*?)\\n\\};`));
    tables[entry] = rowsOf(m[1]).map((row) => row.map((t) => valueOf(t, arrays)));
  }
  return tables;
}

// ---- inputs, by the C runner's exact operations ----

function mix(seed, i) {
  let s = (Math.imul(seed, 2654435761 | 0) + Math.imul(i, 40503) + 12345) >>> 0;
  s = (s ^ (s >>> 13)) >>> 0;
  s = Math.imul(s, 2246822519 | 0) >>> 0;
  return (s ^ (s >>> 16)) >>> 0;
}

function fillVector(seed, n) {
  const [raw, weight, stdwt, std] = [0, 0, 0, 0].map(() => new Float64Array(n));
  for (let i = 0; i < n; ++i) {
    const s = mix(seed, i);
    raw[i] = (i * i) / 64 + (s % 2048) / 1024;
    weight[i] = seed === 0 && i % 5 === 2 ? 0 : 1 + ((s >>> 11) % 7) / 4;
    stdwt[i] = 0.5 + ((s >>> 14) % 5) / 8;
    std[i] = (i * i) / 64 + 0.5 + ((s >>> 17) % 9) / 16;
  }
  return [raw, weight, stdwt, std];
}

function fillTable(seed, row, col) {
  const n = Math.max(row * col, 0);
  const [raw, weight, stdwt, std] = [0, 0, 0, 0].map(() => new Float64Array(n));
  for (let r = 0; r < row; ++r) {
    for (let c = 0; c < col; ++c) {
      const i = r * col + c;
      const s = mix(seed, i);
      const surface = (r * r + 2 * c * c + r * c) / 32;
      raw[i] = surface + (s % 1024) / 256;
      weight[i] = seed === 0 && i % 7 === 3 ? 0 : 0.5 + ((s >>> 10) % 9) / 4;
      stdwt[i] = 1 + ((s >>> 15) % 3) / 2;
      std[i] = surface + 1;
    }
  }
  return [raw, weight, stdwt, std];
}

function fillSystem(seed, n) {
  const a = new Float64Array(n * n);
  const b = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    let power = 1;
    for (let j = 0; j < n; ++j) {
      if (seed === 2) {
        a[i * n + j] = power;
        power *= i + 1;
      } else {
        a[i * n + j] = ((mix(seed, i * n + j) % 17) - 8) / 8 + (i === j ? n : 0);
      }
    }
    b[i] = ((mix(seed + 100, i) % 33) - 16) / 4;
  }
  return [a, b];
}

function fillDeaths(seed, n) {
  const deaths = new Float64Array(n);
  const expo = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    const s = mix(seed, i);
    const e = 200 + (s % 801);
    const rate = 100 + 4 * i * i;
    expo[i] = seed === 0 && i % 5 === 2 ? 0 : e + ((s >>> 20) % 4) / 4;
    deaths[i] = Math.floor((e * rate) / 10000) + ((s >>> 12) % 7);
  }
  return [deaths, expo];
}

function fillDeathTable(seed, row, col) {
  const n = Math.max(row * col, 0);
  const deaths = new Float64Array(n);
  const expo = new Float64Array(n);
  for (let r = 0; r < row; ++r) {
    for (let c = 0; c < col; ++c) {
      const i = r * col + c;
      const s = mix(seed, i);
      const e = 100 + (s % 901);
      const rate = 100 + 10 * (r * r + c * c) + 5 * r * c;
      expo[i] = seed === 0 && i % 7 === 3 ? 0 : e + ((s >>> 20) % 4) / 4;
      deaths[i] = Math.floor((e * rate) / 10000) + ((s >>> 12) % 5);
    }
  }
  return [deaths, expo];
}

// Sets element at of the array that `which` names (1 raw, 2 weight, 3 stdwt, 4 std).
function poke(arrays, which, at, value) {
  const target = arrays[which - 1];
  if (which >= 1 && which <= arrays.length && at < target.length) target[at] = value;
}

// ---- result lines ----

function hex(x) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x, true);
  return view.getBigUint64(0, true).toString(16).padStart(16, "0");
}

// " label=" and the bit patterns, or for more than 256 values " label#count=" and the FNV-1a
// digest of their bytes, as the C runner writes them.
function bits(label, values) {
  const list = Array.from(values);
  if (list.length <= 256) return ` ${label}=${list.map(hex).join(",")}`;
  let digest = 0xcbf29ce484222325n;
  const view = new DataView(new ArrayBuffer(8));
  for (const x of list) {
    view.setFloat64(0, x, true);
    for (let d = 0; d < 8; ++d) {
      digest = ((digest ^ BigInt(view.getUint8(d))) * 0x100000001b3n) & 0xffffffffffffffffn;
    }
  }
  return ` ${label}#${list.length}=${digest.toString(16).padStart(16, "0")}`;
}

function graduationLine(prefix, call) {
  let result;
  try {
    result = call();
  } catch (error) {
    if (!(error instanceof kervel.KervelError)) throw error;
    return `${prefix} rc=${error.status} msg=${error.libraryMessage.length}`;
  }
  const stat = [
    result.criterion,
    result.fit,
    result.smoothness,
    result.verticalSmoothness,
    result.standardFit,
  ];
  return `${prefix} rc=0${bits("grad", result.values)}${bits("stat", stat)}`;
}

function kvsm1Call(c) {
  const [, n, order, h, rate, l, seed, , which, at, value] = c;
  const arrays = fillVector(seed, n);
  poke(arrays, which, at, value);
  const [raw, weight, stdwt, std] = arrays;
  const standard = l !== 0 ? { standard: std, standardWeights: stdwt } : {};
  return () => kervel.graduate(raw, weight, { order, h, rate, l, ...standard });
}

function kvsm2Call(c) {
  const [, row, col, horder, vorder, h, v, hrate, vrate, l, seed, , which, at, value] = c;
  const arrays = fillTable(seed, row, col);
  poke(arrays, which, at, value);
  const table = (data) => ({ rows: row, columns: col, data });
  const [raw, weight, stdwt, std] = arrays.map(table);
  const standard = l !== 0 ? { standard: std, standardWeights: stdwt } : {};
  return () =>
    kervel.graduate2d(raw, weight, {
      orders: [horder, vorder],
      h: [h, v],
      rates: [hrate, vrate],
      l,
      ...standard,
    });
}

// The line of a SolvEq case, and whether the solver failed (its line then also carries x, which
// the package does not return).
function solveqLine(index, c) {
  const [, n, trans, seed, a0, b0] = c;
  let a;
  let b;
  if (a0 === 0) {
    [a, b] = fillSystem(seed, n);
  } else {
    a = Float64Array.from(a0.slice(0, n * n));
    b = Float64Array.from(b0.slice(0, n));
  }
  try {
    const { x, residual } = kervel.solve({ rows: n, columns: n, data: a }, b, {
      transpose: trans === 1,
    });
    return [`SolvEq ${index}${bits("result", [residual])}${bits("x", x)}`, false];
  } catch (error) {
    if (!(error instanceof kervel.SingularMatrixError)) throw error;
    return [`SolvEq ${index}${bits("result", [error.status])}`, true];
  }
}

// The library's exports, with the arrays of one call on its heap.
function rawCall(body) {
  const lib = kervel._library();
  const blocks = [];
  const put = (values) => {
    const at = lib.malloc(Math.max(8 * values.length, 8)) >>> 0;
    blocks.push(at);
    new Float64Array(lib.memory.buffer, at, values.length).set(values);
    return at;
  };
  const read = (at, n) => new Float64Array(lib.memory.buffer, at, n).slice();
  try {
    return body(lib, put, read, blocks);
  } finally {
    for (const at of blocks) lib.free(at);
  }
}

// KVSM1N or KVSM2N with the C runner's arrays: the problems one after another, problem k of
// pattern seed + k, the standard tables null when the case says so.
function batchLine(entry, index, c) {
  let count, size, shared, seed, tables, which, at, value, fill;
  if (entry === "KVSM1N") {
    let n, order, h, rate, l;
    [, count, n, order, h, rate, l, seed, tables, which, at, value] = c;
    size = n;
    shared = [n, order, h, rate, l];
    fill = (k) => fillVector(seed + k, size);
  } else {
    let row, col, horder, vorder, h, v, hrate, vrate, l;
    [, count, row, col, horder, vorder, h, v, hrate, vrate, l, seed, tables, which, at, value] = c;
    size = row > 0 && col > 0 ? row * col : 0;
    shared = [row, col, horder, vorder, h, v, hrate, vrate, l];
    fill = (k) => (size > 0 ? fillTable(seed + k, row, col) : [[], [], [], []]);
  }
  const problems = Math.max(count, 0);
  const inputs = [0, 0, 0, 0].map(() => new Float64Array(problems * size));
  for (let k = 0; k < problems; ++k) fill(k).forEach((part, j) => inputs[j].set(part, k * size));
  poke(inputs, which, at, value);
  return rawCall((lib, put, read, blocks) => {
    const [raw, weight, stdwt, std] = inputs.map(put);
    const grad = put(new Float64Array(problems * size));
    const stat = put(new Float64Array(problems * 5));
    const status = lib.malloc(Math.max(4 * problems, 4)) >>> 0;
    blocks.push(status);
    const standard = tables === 0 ? [stdwt, std] : [0, 0];
    const result = lib[entry](count, ...shared, raw, weight, grad, stat, ...standard, status);
    const line = `${entry} ${index} rc=${result}`;
    if (count < 0) return line;
    const statuses = new Int32Array(lib.memory.buffer, status, problems).slice();
    const grads = read(grad, problems * size);
    const stats = read(stat, problems * 5);
    const good = [...statuses.keys()].filter((k) => statuses[k] === 0);
    const goodGrad = good.flatMap((k) => Array.from(grads.subarray(k * size, (k + 1) * size)));
    const goodStat = good.flatMap((k) => Array.from(stats.subarray(k * 5, (k + 1) * 5)));
    return `${line} status=${Array.from(statuses).join(",")}${bits("grad", goodGrad)}${bits("stat", goodStat)}`;
  });
}

// A statistics entry point with the C runner's arrays: se and dinv null when the case says so,
// the range null (0 in the table) or the one named.
function statLine(entry, index, c) {
  const one = entry.endsWith("1");
  const poisson = entry.startsWith("KVPO");
  let row,
    col,
    horder,
    vorder,
    crit,
    h,
    v,
    hrate,
    vrate,
    disp,
    bounds,
    seed,
    observed,
    outputs,
    which,
    at,
    value;
  if (one) {
    let n;
    [, n, horder, crit, h, hrate, disp, bounds, seed, observed, outputs, which, at, value] = c;
    [row, col, vorder, v, vrate] = [1, n, 0, 0, 0];
  } else {
    [
      ,
      row,
      col,
      horder,
      vorder,
      crit,
      h,
      v,
      hrate,
      vrate,
      disp,
      bounds,
      seed,
      observed,
      outputs,
      which,
      at,
      value,
    ] = c;
  }
  const size = row > 0 && col > 0 ? row * col : 0;
  let y;
  let wt;
  if (poisson) [y, wt] = one ? fillDeaths(seed, size) : fillDeathTable(seed, row, col);
  else [y, wt] = (one ? fillVector(seed, size) : fillTable(seed, row, col)).slice(0, 2);
  if (observed >= 0) wt.fill(0, observed);
  poke([y, wt], which, at, value);
  return rawCall((lib, put, read, blocks) => {
    const pY = put(y);
    const pW = put(wt);
    const pGrad = put(new Float64Array(size));
    const pSe = outputs === 0 || outputs === 2 ? put(new Float64Array(size)) : 0;
    const pDinv = outputs === 0 || outputs === 1 ? put(new Float64Array(size)) : 0;
    const pStat = put(new Float64Array(24));
    const pRange = bounds !== 0 ? put(Float64Array.from(bounds)) : 0;
    const pH = put([h]);
    const pV = put([v]);
    const pMsg = lib.malloc(400) >>> 0;
    blocks.push(pMsg);
    new Uint8Array(lib.memory.buffer, pMsg, 400).fill(0);
    const arrays = [pRange, pY, pW, pGrad, pSe, pDinv, pStat, pMsg];
    const gaussian = poisson ? [] : [disp];
    const status = one
      ? lib[entry](col, horder, crit, pH, hrate, ...gaussian, ...arrays)
      : lib[entry](row, col, horder, vorder, crit, pH, pV, hrate, vrate, ...gaussian, ...arrays);
    let line = `${entry} ${index} rc=${status}`;
    if (status !== 0)
      return `${line} msg=${new Uint8Array(lib.memory.buffer, pMsg, 400).indexOf(0)}`;
    line += bits("grad", read(pGrad, size));
    if (pSe !== 0) line += bits("se", read(pSe, size));
    if (pDinv !== 0) line += bits("dinv", read(pDinv, size));
    line += bits("stat", read(pStat, 24)) + bits("h", read(pH, 1));
    return one ? line : line + bits("v", read(pV, 1));
  });
}

// Whether a case puts a NaN among the observations or their weights, which the package reads as
// a missing observation where the library sees a NaN.
function missingObservation(kind, c) {
  const [which, value] = kind === "KVSM1" ? [c[8], c[10]] : [c[12], c[14]];
  return (which === 1 || which === 2) && Number.isNaN(value);
}

// Whether the package refuses a case before calling the library: a factor that is not finite,
// or an infinity among the observations or their weights.
function refusedByThePackage(kind, c) {
  const [factors, which, value] =
    kind === "KVSM1" ? [c.slice(3, 4), c[8], c[10]] : [c.slice(5, 7), c[12], c[14]];
  const infinite = value === Infinity || value === -Infinity;
  return !factors.every(Number.isFinite) || ((which === 1 || which === 2) && infinite);
}

function expressible(kind, c) {
  if (kind === "KVSM1") return c[1] >= 0 && !missingObservation(kind, c);
  if (kind === "KVSM2") return c[1] >= 0 && c[2] >= 0 && !missingObservation(kind, c);
  return c[1] >= 0 && (c[2] === 0 || c[2] === 1);
}

// ---- the tests ----

const TABLE = loadTable();
const expected = new Map();
if (existsSync(RESULTS)) {
  for (const line of readFileSync(RESULTS, "utf8").split("\n")) {
    if (line !== "") expected.set(line.split(" ").slice(0, 2).join(" "), line);
  }
}
const skip =
  expected.size === 0 && !process.env.KERVEL_CASES_RESULTS
    ? `no native result lines at ${RESULTS}: run the native tests first`
    : false;

test("the case table is read whole", () => {
  assert.ok(TABLE.KVSM1.length >= 20 && TABLE.KVSM2.length >= 20);
  assert.ok(TABLE.KVSM1.every((c) => c.length === 12) && TABLE.KVSM2.every((c) => c.length === 16));
  assert.ok(TABLE.SolvEq.every((c) => c.length === 7));
  assert.ok(
    TABLE.KVSM1N.every((c) => c.length === 13) && TABLE.KVSM2N.every((c) => c.length === 17),
  );
  for (const entry of ["KVST1", "KVPO1"]) assert.ok(TABLE[entry].every((c) => c.length === 15));
  for (const entry of ["KVST2", "KVPO2"]) assert.ok(TABLE[entry].every((c) => c.length === 19));
});

test("graduate, graduate2d and solve give the native lines of the single calls", { skip }, () => {
  assert.ok(expected.size > 0, `the native result lines ${RESULTS} are missing`);
  let compared = 0;
  for (const kind of ["KVSM1", "KVSM2", "SolvEq"]) {
    TABLE[kind].forEach((c, index) => {
      if (!expressible(kind, c)) return;
      const key = `${kind} ${index}`;
      const want = expected.get(key);
      if (kind !== "SolvEq" && refusedByThePackage(kind, c)) {
        // Refused, with the cause named, before any call; the library fails there too.
        assert.throws(
          (kind === "KVSM1" ? kvsm1Call : kvsm2Call)(c),
          kervel.NonFiniteInputError,
          key,
        );
        assert.notEqual(want.split(" ")[2], "rc=0", key);
        return;
      }
      if (kind === "SolvEq") {
        const [line, failed] = solveqLine(index, c);
        if (failed) assert.ok(want.startsWith(`${line} x=`), `${key}: ${line}`);
        else assert.equal(line, want, key);
      } else {
        assert.equal(
          graduationLine(key, kind === "KVSM1" ? kvsm1Call(c) : kvsm2Call(c)),
          want,
          key,
        );
      }
      ++compared;
    });
  }
  assert.ok(compared >= TABLE.KVSM1.length + TABLE.KVSM2.length);
});

test("the batches and the statistics entry points give the native lines", { skip }, () => {
  assert.ok(expected.size > 0, `the native result lines ${RESULTS} are missing`);
  for (const entry of ["KVSM1N", "KVSM2N", "KVST1", "KVST2", "KVPO1", "KVPO2"]) {
    TABLE[entry].forEach((c, index) => {
      const line = entry.startsWith("KVSM")
        ? batchLine(entry, index, c)
        : statLine(entry, index, c);
      assert.equal(line, expected.get(`${entry} ${index}`), `${entry} ${index} ${c[0]}`);
    });
  }
});
