// The package's public names. The library loads when the package does: the ES module waits for
// it, so its functions can be called as soon as it is imported; the script for pages (which
// sets the global Kervel) resolves Kervel.ready when they can.

/* global KERVEL_VERSION */

export {
  EstimationError,
  IllConditionedError,
  KervelArgumentError,
  KervelError,
  KervelMemoryError,
  NoDeathsError,
  NoDispersionError,
  NoObservationError,
  NonFiniteInputError,
  NotConvergedError,
  NotPositiveDefiniteError,
  SingularMatrixError,
} from "./errors.js";
export { graduate, graduate2d } from "./graduate.js";
export { limits } from "./limits.js";
export { library as _library, ready } from "./loader.js";
export { graduatePoisson, graduatePoisson2d } from "./poisson.js";
export { solve } from "./solve.js";

// The version of the library and the package (the repository's VERSION).
export const version = KERVEL_VERSION;
