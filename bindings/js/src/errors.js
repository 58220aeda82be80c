// The errors of the package: a KervelError carries the library's status, the entry point that
// returned it and the library's whole message text; its subclasses say what kind of failure it
// was, as the Python and R packages do.

// A failure reported by the library. status: its code (the dense solver's negative result as an
// integer), or null where the package itself refused the input; entry: the entry point
// ("KVPO1", "SolvEq", ...) or null; libraryMessage: the text the library wrote, declaration
// lines included ("" where the entry point writes none).
export class KervelError extends Error {
  constructor(message, status = null, entry = null, libraryMessage = "") {
    super(message);
    this.name = new.target.name;
    this.status = status;
    this.entry = entry;
    this.libraryMessage = libraryMessage;
  }
}

// The library refused an argument (statuses 11 to 27, the solver's -9).
export class KervelArgumentError extends KervelError {}

// Status 22: an observation, weight, death, exposure, factor, rate or dispersion is infinite or
// NaN where a number is needed; also the package's refusal of an infinity among the data.
export class NonFiniteInputError extends KervelArgumentError {}

// Status 23 of the Poisson graduation: deaths at too few exposed positions for the rates.
export class NoDeathsError extends KervelArgumentError {}

// The library could not obtain its working storage.
export class KervelMemoryError extends KervelError {}

// Status -21: the penalised system is not positive definite (often a NaN among the settings).
export class NotPositiveDefiniteError extends KervelError {}

// Statuses -22 to -24: a result the library cannot vouch for at the factors.
export class EstimationError extends KervelError {}

// Status -22: the Poisson iterations did not converge.
export class NotConvergedError extends EstimationError {}

// Status -23: the system lost its precision at the factors.
export class IllConditionedError extends EstimationError {}

// Status -24: the fit interpolates, so no residual is left to estimate the dispersion from.
export class NoDispersionError extends EstimationError {}

// The solver's -1: the matrix has a row (a column, transposed) with no nonzero entry.
export class SingularMatrixError extends KervelError {}

// Every observation of the data is missing: there is nothing to graduate.
export class NoObservationError extends KervelError {}

const ARGUMENT_STATUSES = [11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27];
const MEMORY_STATUSES = [-2, -3, -4, -5, -11, -12, -31, -41, -42, -43, -44, -45];

// Returns the error class of a nonzero status of the graduation, statistics or limits entry
// points.
function errorClassOf(status) {
  if (status === 22) return NonFiniteInputError;
  if (status === 23) return NoDeathsError;
  if (ARGUMENT_STATUSES.includes(status)) return KervelArgumentError;
  if (MEMORY_STATUSES.includes(status)) return KervelMemoryError;
  if (status === -21) return NotPositiveDefiniteError;
  if (status === -22) return NotConvergedError;
  if (status === -23) return IllConditionedError;
  if (status === -24) return NoDispersionError;
  return KervelError;
}

// Returns the error of a nonzero status: its text is the first line of the library's message
// (or "rc=status.") with the hint in parentheses when there is one.
export function libraryError(status, entry, message, hint = "") {
  const first = message.split("\r\n", 1)[0].trim() || `rc=${status}.`;
  const text = hint ? `${first} (${hint})` : first;
  const ErrorClass = errorClassOf(status);
  return new ErrorClass(text, status, entry, message);
}

// The meanings of the dense solver's failure codes, which it returns without a message.
const SOLVER_TEXTS = new Map([
  [-1, [SingularMatrixError, "the matrix has a %s with no nonzero entry"]],
  [-9, [KervelArgumentError, "the transposition flag is neither 0 nor 1"]],
  [-11, [KervelMemoryError, "storage for the pivot list exhausted"]],
  [-12, [KervelMemoryError, "storage for the work copy of the matrix exhausted"]],
  [-13, [KervelMemoryError, "storage for the transposed copy or the row scale factors exhausted"]],
]);

// Returns the error of a negative result of SolvEq.
export function solverError(code, transpose) {
  const status = Math.trunc(code);
  const [ErrorClass, text] = SOLVER_TEXTS.get(status) || [KervelError, "unknown failure code"];
  const shown = text.replace("%s", transpose ? "column" : "row");
  return new ErrorClass(`SolvEq returned ${status}: ${shown}`, status, "SolvEq", "");
}
