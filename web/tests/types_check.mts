// Compiled (not run) by stage 70-web with tsc --strict against the package installed from its
// tarball: the declarations must describe every front end, result and error the way the
// package's users write them.
import {
  graduate,
  graduate2d,
  graduatePoisson,
  graduatePoisson2d,
  KervelError,
  limits,
  NonFiniteInputError,
  ready,
  solve,
  version,
  type Graduation,
  type PoissonGraduation2d,
  type Statistics,
} from "kervel";

await ready;
const g: Graduation = graduate([1, 2.1, 2.9, 4.2, 5, 5.8, 7.1], null, {
  order: 2,
  h: "gcv",
  level: 0.9,
});
const values: Float64Array = g.values;
const se: Float64Array | null = g.se;
const stats: Statistics | null = g.statistics;
const edf: number | undefined = stats?.edf;

const t = graduate2d(
  [
    [1, 2, 3],
    [4, 5, 6],
  ],
  null,
  {
    orders: [1, 1],
    h: [2, 3],
    extend: [
      [0, 1],
      [0, 0],
    ],
  },
);
const shape: [number, number] = [t.rows, t.columns];

const deaths = { rows: 2, columns: 3, data: new Float64Array([1, 2, 3, 4, 5, 6]) };
const p: PoissonGraduation2d = graduatePoisson2d(deaths, deaths, { h: "reml", rates: [0, 0] });
const [h, v]: [number, number] = p.h;
const bounds: [number, number][] = p.statistics.searchRange;

const one = graduatePoisson([3, 4, 6, 8], [100, 100, 100, 100], {
  order: 1,
  extend: [0, 2],
  searchRange: [1, 1e6],
});
const band = limits(one.logRates, one.se, { family: "poisson", level: 0.5 });
const lower: Float64Array = band.lower;

const x: Float64Array = solve(
  [
    [2, 1],
    [1, 3],
  ],
  [1, 2],
).x;
const several = solve(
  [
    [2, 1],
    [1, 3],
  ],
  [
    [1, 0],
    [0, 1],
  ],
  { transpose: true },
).x;
const columns: number = several.columns;

try {
  graduate([1, Infinity, 3]);
} catch (error) {
  if (error instanceof NonFiniteInputError) {
    const status: number | null = error.status;
    const entry: string | null = error.entry;
  } else if (error instanceof KervelError) {
    const text: string = error.libraryMessage;
  }
}

export const used = [values, se, edf, shape, h, v, bounds, lower, x, columns, version];
