// Kervel for JavaScript: Whittaker-Henderson graduation of vectors and tables, Poisson
// graduation of death rates and dense linear systems, by the Kervel library in WebAssembly.
// Every number returned is the library's: the same doubles as its native builds, Python and R.

/** A vector of numbers in. A NaN among the data marks a missing observation. */
export type Vector = ArrayLike<number>;

/** A table stored row by row: element (r, c) at data[r * columns + c]. */
export interface Table {
  rows: number;
  columns: number;
  data: ArrayLike<number>;
}

/** A table in: an array of rows of equal length, or a Table. */
export type TableInput = ArrayLike<ArrayLike<number>> | Table;

/** The criteria that choose the smoothing factors (named in any case). */
export type Criterion = "reml" | "gcv" | "aic" | "bic";

/** The exact statistics of a graduation, as the library computes them. */
export interface Statistics {
  /** The criterion that chose the factors, or null when they were given. */
  criterion: Criterion | null;
  reml: number;
  gcv: number;
  aic: number;
  bic: number;
  /** The effective degrees of freedom tr(A^-1 W). */
  edf: number;
  /** The weighted residual sum of squares (Poisson: the deviance). */
  fit: number;
  /** The sum of the squared (horizontal) differences of the graduated values, not times h. */
  smoothness: number;
  /** The sum of the squared vertical differences (0 in one dimension). */
  verticalSmoothness: number;
  logDetA: number;
  logDetPenalty: number;
  /** The dispersion of the standard errors (estimated or given; 1 for Poisson). */
  dispersion: number;
  /** Positions with a positive weight (exposure). */
  n: number;
  /** The factor used; [h, v] in two dimensions. */
  h: number | [number, number];
  /** Which factors lie at a bound of the search: "h low", "h high", "v low", "v high". */
  atBound: string[];
  /** Graduations made, the final one included. */
  evaluations: number;
  /** Newton steps of the Poisson fit (0 for the Gaussian model). */
  iterations: number;
  /** The searched interval of each factor, [[low, high], ...]; empty when h was given. */
  searchRange: [number, number][];
  /** The diagonal of A^-1, of the values' length. */
  diagInverse: Float64Array;
}

export interface GraduateOptions {
  /** The order of the differences, 1 to 4 (default 2). */
  order?: number;
  /** A criterion that chooses h (default "reml"), or a finite positive factor. */
  h?: Criterion | number;
  /** The rate of the modified differences (default 0). */
  rate?: number;
  /** The weight of the standard table, 0 to 1 (default 0). */
  l?: number;
  /** The standard table and its weights, needed when l is not 0. */
  standard?: Vector | null;
  standardWeights?: Vector | null;
  /** The dispersion phi of Var(value) = phi / weight, 0 to estimate it (default). */
  dispersion?: number;
  /** Positions without observation added [before, after] (default [0, 0]). */
  extend?: [number, number];
  /** [low, high] bounding the factor a criterion chooses (default: the library's range). */
  searchRange?: [number, number] | null;
  /** The two-sided level of the limits (default 0.95). */
  level?: number;
}

export interface Graduate2dOptions {
  /** [horizontal, vertical]: along a row (across the columns) and down a column (default [2, 2]). */
  orders?: [number, number];
  /** A criterion choosing both factors (default "reml"), or [h, v]. */
  h?: Criterion | [number, number];
  rates?: [number, number];
  l?: number;
  standard?: TableInput | null;
  standardWeights?: TableInput | null;
  dispersion?: number;
  /** [[rows before, rows after], [columns before, columns after]]. */
  extend?: [[number, number], [number, number]];
  /** [[hlow, hhigh], [vlow, vhigh]]. */
  searchRange?: [[number, number], [number, number]] | null;
  level?: number;
}

/** The result of graduate. */
export interface Graduation {
  values: Float64Array;
  /** The factor used ([h, v] for a table). */
  h: number | [number, number];
  /** The five statistics of the graduation entry points: the criterion, fit, smoothness... */
  criterion: number;
  fit: number;
  smoothness: number;
  verticalSmoothness: number;
  standardFit: number;
  /** The standard errors of the values; null with a standard table (l != 0), or when the
   * observations are no more than the penalty's null space holds. */
  se: Float64Array | null;
  /** The pointwise limits values -/+ z se at the level, from the library's KVLIM. */
  lower: Float64Array | null;
  upper: Float64Array | null;
  level: number;
  statistics: Statistics | null;
}

/** The result of graduate2d: a Graduation whose arrays hold the table row by row. */
export interface Graduation2d extends Graduation {
  rows: number;
  columns: number;
  h: [number, number];
}

export interface PoissonOptions {
  order?: number;
  h?: Criterion | number;
  rate?: number;
  extend?: [number, number];
  level?: number;
  searchRange?: [number, number] | null;
}

export interface Poisson2dOptions {
  orders?: [number, number];
  h?: Criterion | [number, number];
  rates?: [number, number];
  extend?: [[number, number], [number, number]];
  level?: number;
  searchRange?: [[number, number], [number, number]] | null;
}

/** The result of graduatePoisson. */
export interface PoissonGraduation {
  /** The graduated death rates exp(g), from the library's KVLIM. */
  rates: Float64Array;
  /** g, the graduated log-rates. */
  logRates: Float64Array;
  /** The standard errors of the log-rates. */
  se: Float64Array;
  /** The pointwise limits exp(g -/+ z se) of the rates at the level. */
  lower: Float64Array;
  upper: Float64Array;
  level: number;
  h: number | [number, number];
  /** fit is the deviance. */
  statistics: Statistics;
}

/** The result of graduatePoisson2d: arrays row by row. */
export interface PoissonGraduation2d extends PoissonGraduation {
  rows: number;
  columns: number;
  h: [number, number];
}

/** Whittaker-Henderson graduation of a vector (weights default to ones). */
export function graduate(
  values: Vector,
  weights?: Vector | null,
  options?: GraduateOptions,
): Graduation;

/** Whittaker-Henderson graduation of a table (weights default to ones). */
export function graduate2d(
  table: TableInput,
  weights?: TableInput | null,
  options?: Graduate2dOptions,
): Graduation2d;

/** Poisson graduation of deaths and exposures along one dimension. */
export function graduatePoisson(
  deaths: Vector,
  exposures: Vector,
  options?: PoissonOptions,
): PoissonGraduation;

/** Poisson graduation of a table of deaths and exposures. */
export function graduatePoisson2d(
  deaths: TableInput,
  exposures: TableInput,
  options?: Poisson2dOptions,
): PoissonGraduation2d;

/** Solves a x = b (a^T x = b with transpose) for a square matrix; b a vector or an n x k table. */
export function solve(
  a: TableInput,
  b: Vector,
  options?: { transpose?: boolean },
): { x: Float64Array; residual: number };
export function solve(
  a: TableInput,
  b: TableInput,
  options?: { transpose?: boolean },
): { x: { rows: number; columns: number; data: Float64Array }; residual: number };

/** The pointwise limits of graduated values (Poisson: log-rates) and their standard errors. */
export function limits(
  values: Vector,
  se: Vector,
  options?: { family?: "gaussian" | "poisson"; level?: number },
): { value: Float64Array; lower: Float64Array; upper: Float64Array };

/** Resolves once the library has loaded (already resolved when the ES module is imported). */
export const ready: Promise<void>;

/** The version of the library and the package. */
export const version: string;

/** A failure reported by the library, or a refusal of the package (status and entry null). */
export class KervelError extends Error {
  /** The library's status code (the solver's result as an integer), or null. */
  status: number | null;
  /** The entry point that returned it ("KVPO1", "SolvEq", ...), or null. */
  entry: string | null;
  /** The library's whole message, declaration lines included ("" where none is written). */
  libraryMessage: string;
}
export class KervelArgumentError extends KervelError {}
export class NonFiniteInputError extends KervelArgumentError {}
export class NoDeathsError extends KervelArgumentError {}
export class KervelMemoryError extends KervelError {}
export class NotPositiveDefiniteError extends KervelError {}
export class EstimationError extends KervelError {}
export class NotConvergedError extends EstimationError {}
export class IllConditionedError extends EstimationError {}
export class NoDispersionError extends EstimationError {}
export class SingularMatrixError extends KervelError {}
export class NoObservationError extends KervelError {}

/** @internal The library's WebAssembly exports, for the package's own tests. */
export function _library(): WebAssembly.Exports & { memory: WebAssembly.Memory };
