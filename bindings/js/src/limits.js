// The values a reader wants and their pointwise limits, from the library's KVLIM: in its own
// arithmetic (its normal quantile and exp), so that the page, Python, R and the command line
// show the same doubles.

import { libraryError } from "./errors.js";
import { withHeap } from "./heap.js";
import { asVector, checkedLevel, describe } from "./inputs.js";

// What KVLIM's statuses mean (it writes no message).
const LIMITS_TEXTS = new Map([
  [-1, "the count is negative"],
  [22, "some value or standard error is infinite or NaN, or a standard error negative"],
  [26, "the level is not strictly between 0 and 1"],
  [27, "the family is neither 0 (Gaussian) nor 1 (Poisson)"],
]);

// Calls KVLIM on grad and se (Float64Arrays of one length) at the two-sided level: family
// "gaussian" gives value = grad and grad -/+ z se, "poisson" (grad the log-rates) exp(grad) and
// exp(grad -/+ z se). Returns { value, lower, upper }, Float64Arrays of grad's length.
export function limitsCall(family, grad, se, level) {
  const n = grad.length;
  if (se.length !== n) {
    throw new RangeError(`the values hold ${n} numbers but the standard errors ${se.length}`);
  }
  return withHeap("KVLIM", (heap, lib) => {
    const pGrad = heap.doubles(n, grad);
    const pSe = heap.doubles(n, se);
    const pValue = heap.doubles(n);
    const pLower = heap.doubles(n);
    const pUpper = heap.doubles(n);
    const status = lib.KVLIM(
      n,
      family === "poisson" ? 1 : 0,
      level,
      pGrad,
      pSe,
      pValue,
      pLower,
      pUpper,
    );
    if (status !== 0) {
      let hint = "";
      if (status === 22) {
        const at = grad.findIndex(
          (g, i) => !Number.isFinite(g) || !Number.isFinite(se[i]) || se[i] < 0,
        );
        if (at >= 0) hint = `value ${grad[at]}, standard error ${se[at]} at [${at}]`;
      }
      const text = `KVLIM returned ${status}: ${LIMITS_TEXTS.get(status) || "unknown status"}.`;
      throw libraryError(status, "KVLIM", text, hint);
    }
    return {
      value: heap.read(pValue, n),
      lower: heap.read(pLower, n),
      upper: heap.read(pUpper, n),
    };
  });
}

// The pointwise limits of graduated values with their standard errors, at the two-sided level
// (0.95 by default): family "gaussian" (the default; values from graduate or graduate2d) or
// "poisson" (values the log-rates of graduatePoisson). Returns { value, lower, upper }.
export function limits(values, se, options = {}) {
  const { family = "gaussian", level = 0.95 } = options;
  if (family !== "gaussian" && family !== "poisson") {
    throw new RangeError(`family must be "gaussian" or "poisson", not ${describe(family)}`);
  }
  return limitsCall(family, asVector("values", values), asVector("se", se), checkedLevel(level));
}
