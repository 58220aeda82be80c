// graduatePoisson and graduatePoisson2d: Poisson graduation of deaths and exposures, the model
// of death data. The deaths are Poisson with mean exposure * exp(g), g the log of the death rate
// graduated by penalised maximum likelihood (KVPO1, KVPO2); the rates and their limits come
// from KVLIM. A position with exposure 0 is no observation and still gets a rate and a standard
// error, so extend extrapolates.

import {
  asTable,
  asVector,
  checkedLevel,
  criterionCode,
  extension,
  factor,
  int32,
  padded,
  pairOf,
  real,
  screenObservations,
} from "./inputs.js";
import { limitsCall } from "./limits.js";
import { statisticsCall } from "./statistics.js";

// Returns the result of a Poisson graduation: the rates and limits at the level from the
// log-rates g and their standard errors se.
function poissonResult(shape, g, se, statistics, level) {
  const band = limitsCall("poisson", g, se, level);
  const result = {};
  if (shape !== null) Object.assign(result, { rows: shape.rows, columns: shape.columns });
  return Object.assign(result, {
    rates: band.value,
    logRates: g,
    se,
    lower: band.lower,
    upper: band.upper,
    level,
    h: statistics.h,
    statistics,
  });
}

// The common part of graduatePoisson and graduatePoisson2d on read arguments (shape null for a
// vector or { rows, columns }). Returns the result object.
function graduateDeaths(shape, deaths, expo, orders, h, rates, extend, searchRange, level) {
  const dims = shape === null ? 1 : 2;
  screenObservations(deaths, expo, shape, ["deaths", "exposures"]);
  const crit = criterionCode(h);
  const factors = crit !== 0 ? [0, 0] : dims === 1 ? [factor("h", h)] : pairOf("h", h, factor);
  const ext = extension(extend, dims);
  const d = padded(deaths, shape, ext, 0);
  const e = padded(expo, shape, ext, 0);
  const grown = dims === 1 ? null : { rows: d.rows, columns: d.columns };
  const { grad, se, statistics } = statisticsCall(
    "poisson",
    grown,
    orders,
    crit,
    factors,
    rates,
    d.data,
    e.data,
    0,
    searchRange,
    ext,
  );
  return poissonResult(grown, grad, se, statistics, level);
}

// Poisson graduation of deaths and exposures along one dimension (ages, for example). h: "reml"
// (the default: the Laplace approximation of the restricted likelihood), "aic", "bic" or "gcv"
// to choose it, or a finite positive factor; order 2 by default; extend = [before, after] adds
// positions without exposure. A NaN death or exposure is a missing observation; an infinity is
// refused. Returns { rates, logRates, se, lower, upper, level, h, statistics }: se of the
// log-rates, lower and upper the pointwise limits of the rates at the level (0.95).
export function graduatePoisson(deaths, exposures, options = {}) {
  const {
    order = 2,
    h = "reml",
    rate = 0,
    extend = [0, 0],
    level = 0.95,
    searchRange = null,
  } = options;
  const d = asVector("deaths", deaths);
  const e = asVector("exposures", exposures);
  if (d.length !== e.length)
    throw new RangeError(`exposures hold ${e.length} values but deaths ${d.length}`);
  return graduateDeaths(
    null,
    d,
    e,
    [int32("order", order)],
    h,
    [real("rate", rate)],
    extend,
    searchRange,
    checkedLevel(level),
  );
}

// Poisson graduation of a table of deaths and exposures (ages x years, for example): tables as
// graduate2d takes them; the first of each pair acts along a row (across the columns), the
// second down a column. h: a criterion's name (default "reml") or a pair [h, v]; extend =
// [[rows before, after], [columns before, after]]. Returns the result of graduatePoisson with
// rows and columns, every array row by row.
export function graduatePoisson2d(deaths, exposures, options = {}) {
  const {
    orders = [2, 2],
    h = "reml",
    rates = [0, 0],
    extend = [
      [0, 0],
      [0, 0],
    ],
    level = 0.95,
    searchRange = null,
  } = options;
  const d = asTable("deaths", deaths);
  const e = asTable("exposures", exposures);
  if (d.rows !== e.rows || d.columns !== e.columns) {
    throw new RangeError(
      `exposures are ${e.rows} x ${e.columns} but deaths ${d.rows} x ${d.columns}`,
    );
  }
  return graduateDeaths(
    { rows: d.rows, columns: d.columns },
    d.data,
    e.data,
    pairOf("orders", orders, int32),
    h,
    pairOf("rates", rates, real),
    extend,
    searchRange,
    checkedLevel(level),
  );
}
