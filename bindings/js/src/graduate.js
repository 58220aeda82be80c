// graduate and graduate2d: Whittaker-Henderson graduation of a vector and of a table under the
// Gaussian model of the observations, with the defaults of the Python and R packages (order 2,
// h chosen by REML, limits at 0.95). At a given h the values are KVSM1's (KVSM2's), and the
// standard errors and statistics those of KVST1 (KVST2) at the same h; a criterion, or an
// extension beyond the data, takes all of them from KVST1 (KVST2).

import { NonFiniteInputError, libraryError } from "./errors.js";
import { withHeap } from "./heap.js";
import {
  asTable,
  asVector,
  checkedLevel,
  criterionCode,
  extension,
  factor,
  int32,
  isExtended,
  padded,
  pairOf,
  placeOf,
  real,
  screenObservations,
  weightsOf,
} from "./inputs.js";
import { limitsCall } from "./limits.js";
import { statisticsCall } from "./statistics.js";

const KVSM1_MSG_SIZE = 195;
const KVSM2_MSG_SIZE = 231;

// Returns a short explanation of a status of KVSM1 or KVSM2 in the caller's terms, or "".
function graduationHint(status, facts) {
  if (status === 11) return facts.size;
  if (status === 12) return facts.orders;
  if (status === 13 || status === 16) {
    const [name, array] =
      status === 13 ? ["weights", facts.weights] : ["standardWeights", facts.stdwt];
    const at = array === null ? -1 : array.findIndex((w) => w < 0);
    return at < 0 ? "" : `${name}[${placeOf(at, facts.shape)}] = ${array[at]}`;
  }
  if (status === 14) return facts.factors;
  if (status === 15) return `l = ${facts.l}`;
  if (status === -21) {
    return (
      "a NaN rate or l (or a NaN weight of the standard table) gives this status; a NaN " +
      "value or weight is a missing observation"
    );
  }
  return "";
}

// Calls KVSM1 (shape null) or KVSM2 (shape { rows, columns }) on prepared arrays. Returns
// { grad, stat }: the graduated values and the five statistics.
function smoothCall(shape, orders, factors, rates, l, raw, weight, stdwt, std) {
  const entry = shape === null ? "KVSM1" : "KVSM2";
  const size = shape === null ? KVSM1_MSG_SIZE : KVSM2_MSG_SIZE;
  const n = raw.length;
  return withHeap(entry, (heap, lib) => {
    const pRaw = heap.doubles(n, raw);
    const pWeight = heap.doubles(n, weight);
    const pGrad = heap.doubles(n);
    const pStat = heap.doubles(5);
    const pStdwt = stdwt === null ? 0 : heap.doubles(n, stdwt);
    const pStd = std === null ? 0 : heap.doubles(n, std);
    const pMsg = heap.bytes(size);
    let status;
    if (shape === null) {
      status = lib.KVSM1(
        n,
        orders[0],
        factors[0],
        rates[0],
        l,
        pRaw,
        pWeight,
        pGrad,
        pStat,
        pStdwt,
        pStd,
        pMsg,
      );
    } else {
      status = lib.KVSM2(
        shape.rows,
        shape.columns,
        orders[0],
        orders[1],
        factors[0],
        factors[1],
        rates[0],
        rates[1],
        l,
        pRaw,
        pWeight,
        pGrad,
        pStat,
        pStdwt,
        pStd,
        pMsg,
      );
    }
    if (status !== 0) {
      const facts =
        shape === null
          ? {
              size: `order ${orders[0]} needs at least ${2 * orders[0] + 1} values, got ${n}`,
              orders: `order = ${orders[0]}`,
              factors: `h = ${factors[0]}`,
            }
          : {
              size:
                `${shape.columns} columns for horizontal order ${orders[0]} (needs ${2 * orders[0] + 1}) ` +
                `and ${shape.rows} rows for vertical order ${orders[1]} (needs ${2 * orders[1] + 1})`,
              orders: `orders = (${orders[0]}, ${orders[1]})`,
              factors: `h = (${factors[0]}, ${factors[1]})`,
            };
      Object.assign(facts, { weights: weight, stdwt, l, shape });
      throw libraryError(status, entry, heap.readText(pMsg, size), graduationHint(status, facts));
    }
    return { grad: heap.read(pGrad, n), stat: heap.read(pStat, 5) };
  });
}

// Returns [std, stdwt], the standard table and its weights as Float64Arrays of the data's
// length when l != 0 (a NaN l counts as nonzero), or [null, null] when l is 0.
function standardTable(l, standard, standardWeights, length, read) {
  const given = (x) => x !== null && x !== undefined;
  if (l === 0) {
    if (given(standard) || given(standardWeights)) {
      throw new RangeError(
        `standard and standardWeights are used only when l is not 0; l = ${l}, so ` +
          "they would be ignored",
      );
    }
    return [null, null];
  }
  if (!given(standard) || !given(standardWeights)) {
    const missing = [
      ["standard", standard],
      ["standardWeights", standardWeights],
    ]
      .filter(([, v]) => !given(v))
      .map(([name]) => name)
      .join(" and ");
    throw new RangeError(`l = ${l} is not 0, so ${missing} must be given`);
  }
  const std = read("standard", standard);
  const stdwt = read("standardWeights", standardWeights);
  for (const [name, array] of [
    ["standard", std],
    ["standardWeights", stdwt],
  ]) {
    if (array.length !== length) {
      throw new RangeError(`${name} holds ${array.length} values but the data ${length}`);
    }
    const at = array.findIndex((x) => x === Infinity || x === -Infinity);
    if (at >= 0)
      throw new NonFiniteInputError(`${name}[${at}] = ${array[at]}: not a finite number`, 22);
  }
  return [std, stdwt];
}

// Refuses a criterion or an extension with a standard table: the criteria are defined for the
// fit to the observations alone.
function refuseStandardWithStatistics(l, h) {
  if (l === 0) return;
  if (typeof h === "string") {
    throw new RangeError(
      `h = "${h}" chooses the factor by a criterion, which is available only for ` +
        `l = 0 (got l = ${l}): give h as a number`,
    );
  }
  throw new RangeError(`extend is available only for l = 0 (got l = ${l})`);
}

// Returns the result of a Gaussian graduation: grad and stat (the five statistics), the factors
// used, and se and statistics (null without them), with the limits at the level.
function gaussianResult(shape, grad, stat, h, se, statistics, level) {
  const result = {};
  if (shape !== null) Object.assign(result, { rows: shape.rows, columns: shape.columns });
  Object.assign(result, {
    values: grad,
    h,
    criterion: stat[0],
    fit: stat[1],
    smoothness: stat[2],
    verticalSmoothness: stat[3],
    standardFit: stat[4],
    se,
    lower: null,
    upper: null,
    level,
    statistics,
  });
  if (se !== null) {
    const band = limitsCall("gaussian", grad, se, level);
    result.lower = band.lower;
    result.upper = band.upper;
  }
  return result;
}

// The common part of graduate and graduate2d on read arguments: shape null (a vector) or
// { rows, columns }; orders, rates of one value per dimension; h a criterion's name, or the
// factors. Returns the result object.
function graduateGaussian(
  shape,
  raw,
  weight,
  orders,
  h,
  rates,
  l,
  std,
  stdwt,
  dispersion,
  extend,
  searchRange,
  level,
) {
  const dims = shape === null ? 1 : 2;
  const crit = criterionCode(h);
  const ext = extension(extend, dims);
  if (crit !== 0 || isExtended(ext, dims)) {
    refuseStandardWithStatistics(l, h);
    const factors = crit !== 0 ? [0, 0] : dims === 1 ? [factor("h", h)] : pairOf("h", h, factor);
    const y = padded(raw, shape, ext, 0);
    const wt = padded(weight, shape, ext, 0);
    const grown = dims === 1 ? null : { rows: y.rows, columns: y.columns };
    const {
      grad,
      se,
      statistics: st,
    } = statisticsCall(
      "gaussian",
      grown,
      orders,
      crit,
      factors,
      rates,
      y.data,
      wt.data,
      dispersion,
      searchRange,
      ext,
    );
    const stat =
      dims === 1
        ? [st.fit + st.h * st.smoothness, st.fit, st.smoothness, 0, 0]
        : [
            st.h[0] * st.smoothness + st.fit + st.h[1] * st.verticalSmoothness,
            st.fit,
            st.smoothness,
            st.verticalSmoothness,
            0,
          ];
    return gaussianResult(grown, grad, stat, st.h, se, st, level);
  }
  const factors = dims === 1 ? [factor("h", h)] : pairOf("h", h, factor);
  const { grad, stat } = smoothCall(shape, orders, factors, rates, l, raw, weight, stdwt, std);
  let se = null;
  let statistics = null;
  if (l === 0) {
    // The standard errors and statistics of the same graduation, when the observations are more
    // than the penalty's null space holds; the values stay KVSM1's (KVSM2's).
    let observed = 0;
    for (let i = 0; i < weight.length; ++i) if (weight[i] > 0) ++observed;
    if (observed > (dims === 1 ? orders[0] : orders[0] * orders[1])) {
      const call = statisticsCall(
        "gaussian",
        shape,
        orders,
        0,
        factors,
        rates,
        raw,
        weight,
        dispersion,
        null,
        ext,
      );
      se = call.se;
      statistics = call.statistics;
    }
  }
  return gaussianResult(
    shape,
    grad,
    stat,
    dims === 1 ? factors[0] : factors,
    se,
    statistics,
    level,
  );
}

// Whittaker-Henderson graduation of a vector: minimises (1 - l) sum w (g - values)^2 +
// h sum (D g)^2 + l sum sw (g - standard)^2, D the differences of the given order (1 to 4)
// modified by rate. weights default to ones; a NaN value or weight is a missing observation; an
// infinity is refused. h: "reml" (the default), "gcv", "aic" or "bic" to choose it (only with
// l = 0; searchRange = [low, high] bounds it), or a finite positive number. extend = [before,
// after] adds positions without observation at each end. Returns { values, h, criterion, fit,
// smoothness, verticalSmoothness, standardFit, se, lower, upper, level, statistics }.
export function graduate(values, weights = null, options = {}) {
  const {
    order = 2,
    h = "reml",
    rate = 0,
    l = 0,
    standard = null,
    standardWeights = null,
    dispersion = 0,
    extend = [0, 0],
    searchRange = null,
    level = 0.95,
  } = options;
  const raw = asVector("values", values);
  const weight = weightsOf(weights, raw.length);
  if (weight.length !== raw.length) {
    throw new RangeError(`weights hold ${weight.length} values but values ${raw.length}`);
  }
  screenObservations(raw, weight, null, ["values", "weights"]);
  const lv = real("l", l);
  const [std, stdwt] = standardTable(lv, standard, standardWeights, raw.length, asVector);
  return graduateGaussian(
    null,
    raw,
    weight,
    [int32("order", order)],
    h,
    [real("rate", rate)],
    lv,
    std,
    stdwt,
    real("dispersion", dispersion),
    extend,
    searchRange,
    checkedLevel(level),
  );
}

// Whittaker-Henderson graduation of a table (rows x columns): the first of each pair acts along
// a row (across the columns), the second down a column (across the rows). table: an array of
// rows or { rows, columns, data } (row by row); weights likewise, ones by default. h: a
// criterion's name (default "reml") choosing both factors, or a pair [h, v] of finite positive
// numbers. extend = [[rows before, after], [columns before, after]]. Returns the result of
// graduate with rows and columns, every array row by row.
export function graduate2d(table, weights = null, options = {}) {
  const {
    orders = [2, 2],
    h = "reml",
    rates = [0, 0],
    l = 0,
    standard = null,
    standardWeights = null,
    dispersion = 0,
    extend = [
      [0, 0],
      [0, 0],
    ],
    searchRange = null,
    level = 0.95,
  } = options;
  const t = asTable("table", table);
  const shape = { rows: t.rows, columns: t.columns };
  const w =
    weights === null || weights === undefined
      ? { rows: t.rows, columns: t.columns, data: new Float64Array(t.data.length).fill(1) }
      : asTable("weights", weights);
  if (w.rows !== t.rows || w.columns !== t.columns) {
    throw new RangeError(
      `weights are ${w.rows} x ${w.columns} but the table is ${t.rows} x ${t.columns}`,
    );
  }
  screenObservations(t.data, w.data, shape, ["table", "weights"]);
  const lv = real("l", l);
  const read = (name, value) => asTable(name, value).data;
  const [std, stdwt] = standardTable(lv, standard, standardWeights, t.data.length, read);
  return graduateGaussian(
    shape,
    t.data,
    w.data,
    pairOf("orders", orders, int32),
    h,
    pairOf("rates", rates, real),
    lv,
    std,
    stdwt,
    real("dispersion", dispersion),
    extend,
    searchRange,
    checkedLevel(level),
  );
}
