// How the page reads what it is given and what it gives back, under Node: CSV text as files and
// spreadsheets write it, rows in the order of their labels with gaps filled, what is refused
// and why, and the graduated CSV with the package's bits.
import assert from "node:assert/strict";
import { test } from "node:test";

import * as kervel from "../../bindings/js/dist/kervel.mjs";
import { DataError, parseCsv, readNumber } from "../src/csv.js";
import { extensionTo, guessColumns, readDataset } from "../src/data.js";
import { csvOfRun, graduateDataset } from "../src/graduation.js";

const SETTINGS = {
  order: 2,
  orders: [2, 2],
  criterion: "reml",
  h: NaN,
  v: NaN,
  extendTo: NaN,
  level: 0.95,
};

function dataset(text, model = "poisson") {
  const table = parseCsv(text);
  return readDataset(table, guessColumns(table.header), model);
}

test("CSV as files and spreadsheets write it", () => {
  const cases = [
    [
      "commas, CRLF and a byte order mark",
      "\ufeffage,deaths,exposure\r\n60,3,100.5\r\n\r\n61,4,101\r\n",
      ",",
      [
        ["60", "3", "100.5"],
        ["61", "4", "101"],
      ],
    ],
    [
      "tabs pasted from a spreadsheet",
      "age\tdeaths\texposure\n60\t3\t100\n",
      "\t",
      [["60", "3", "100"]],
    ],
    [
      "semicolons, quoted cells",
      'age;"deaths";exposure\n60;"3";"1 00"\n',
      ";",
      [["60", "3", "1 00"]],
    ],
    [
      "a quoted comma and a doubled quote",
      'name,deaths,exposure\n"a, ""b""",3,100\n',
      ",",
      [['a, "b"', "3", "100"]],
    ],
  ];
  for (const [name, text, delimiter, rows] of cases) {
    const t = parseCsv(text);
    assert.equal(t.delimiter, delimiter, name);
    assert.deepEqual(t.rows, rows, name);
    assert.deepEqual(t.header.length, 3, name);
  }
  assert.equal(readNumber("0,0065", "x", true), 0.0065);
  assert.ok(Number.isNaN(readNumber(" NA ", "x")) && Number.isNaN(readNumber("", "x")));
  assert.equal(readNumber("-1.5e-3", "x"), -0.0015);
});

test("cells and files that cannot be read correctly are refused with what to do", () => {
  const cases = [
    [
      "text among numbers",
      () => readNumber("12a", 'line 4, column "deaths"'),
      'line 4, column "deaths": "12a" is not a number',
    ],
    ["an infinity", () => readNumber("-Infinity", "here"), "is not a finite number"],
    ["a number too large", () => readNumber("1e999", "here"), "too large to be a finite number"],
    ["a decimal comma in a comma file", () => readNumber("0,5", "here"), '"0,5" is not a number'],
    ["an empty file", () => parseCsv(" \n"), "the file is empty"],
    ["a header alone", () => parseCsv("age,deaths\n"), "no data"],
    [
      "a column named twice",
      () => parseCsv("age,Age\n1,2\n"),
      'the column name "Age" appears twice',
    ],
    ["an unclosed quote", () => parseCsv('age,deaths\n"60,3\n'), "a quoted cell is not closed"],
    [
      "an age given twice",
      () => dataset("age,deaths,exposure\n60,1,10\n61,1,10\n60,2,10\n"),
      "lines 2 and 4 both give age 60",
    ],
    [
      "an open class before the end",
      () => dataset("age,deaths,exposure\n60+,1,10\n61,1,10\n"),
      'the open class "60+" must be the last',
    ],
    [
      "uneven labels",
      () => dataset("age,deaths,exposure\n0.5,1,10\n1.5,1,10\n3,1,10\n"),
      "must be evenly spaced",
    ],
    [
      "a cell of a table given twice",
      () => dataset("age,year,deaths,exposure\n60,2000,1,10\n60,2000,2,10\n"),
      "both give age 60, year 2000",
    ],
    [
      "no deaths column for the Poisson model",
      () => dataset("age,value\n60,1\n61,2\n"),
      "choose the column of deaths",
    ],
  ];
  for (const [name, call, message] of cases) {
    assert.throws(call, (e) => e instanceof DataError && e.message.includes(message), name);
  }
});

test("rows are taken in the order of their labels, a missing label is a missing observation", () => {
  const d = dataset(
    "age,deaths,exposure\n63,6,100\n60,3,100\n61,4,100\n64,8,100\n65,9,100\n66,12,100\n",
  );
  assert.deepEqual(d.ages, ["60", "61", "62", "63", "64", "65", "66"]);
  assert.deepEqual(Array.from(d.y), [3, 4, NaN, 6, 8, 9, 12]);
  assert.deepEqual(d.filled, ["62"]);
  assert.equal(d.notes.length, 2);
  // Five-year groups keep their step, the open class its "+".
  const groups = dataset("age,deaths,exposure\n60,3,100\n65,4,100\n75,6,100\n80+,9,100\n");
  assert.deepEqual(groups.ages, ["60", "65", "70", "75", "80+"]);
  assert.deepEqual(extensionTo(groups, 95), [0, 3]);
  assert.deepEqual(extensionTo(groups, 50), [2, 0]);
  assert.throws(() => extensionTo(groups, 92), /must be one of them/);
  // A table in long format, a cell absent from the file missing.
  const table = dataset("age,year,deaths,exposure\n60,2001,1,10\n61,2000,2,10\n60,2000,3,10\n");
  assert.equal(table.kind, "table");
  assert.deepEqual([table.rows, table.columns, table.years], [2, 2, ["2000", "2001"]]);
  assert.deepEqual(Array.from(table.y), [3, 1, 2, NaN]);
});

test("the graduated CSV holds the package's bits, extended and filled rows included", () => {
  const text =
    "age,deaths,exposure\n60,3,100\n61,4,100\n63,6,100\n64,8,100\n65,9,100\n66,12,100\n67,13,100\n";
  const d = dataset(text);
  const run = graduateDataset(kervel, d, { ...SETTINGS, extendTo: 70 });
  const lines = csvOfRun(run)
    .trim()
    .split("\n")
    .map((line) => line.split(","));
  assert.deepEqual(lines[0], [
    "age",
    "deaths",
    "exposure",
    "deaths/exposure",
    "graduated",
    "graduated_se_log",
    "graduated_lower95",
    "graduated_upper95",
  ]);
  assert.deepEqual(
    lines.slice(1).map((row) => row[0]),
    ["60", "61", "62", "63", "64", "65", "66", "67", "68", "69", "70"],
  );
  assert.deepEqual(lines[3].slice(1, 4), ["", "", ""], "the filled age 62");
  assert.deepEqual(lines[11].slice(1, 4), ["", "", ""], "the extended age 70");
  const direct = kervel.graduatePoisson(
    [3, 4, NaN, 6, 8, 9, 12, 13],
    [100, 100, NaN, 100, 100, 100, 100, 100],
    { extend: [0, 3] },
  );
  lines.slice(1).forEach((row, k) => {
    assert.equal(Number(row[4]), direct.rates[k]);
    assert.equal(Number(row[5]), direct.se[k]);
    assert.equal(Number(row[6]), direct.lower[k]);
    assert.equal(Number(row[7]), direct.upper[k]);
  });
  assert.equal(lines[1][3], String(3 / 100));
  // The Gaussian model of the crude rates, weighted by the exposures.
  const gauss = graduateDataset(kervel, dataset(text, "gaussian"), {
    ...SETTINGS,
    criterion: "given",
    h: 10,
  });
  assert.deepEqual(csvOfRun(gauss).split("\n")[0].split(",").slice(4), [
    "graduated",
    "graduated_se",
    "graduated_lower95",
    "graduated_upper95",
  ]);
  assert.ok(Object.is(gauss.result.h, 10));
});

test("a table's CSV lists every age and year with the package's bits", () => {
  const lines = ["age,year,deaths,exposure"];
  for (let a = 0; a < 7; ++a)
    for (let y = 0; y < 6; ++y)
      lines.push(`${50 + a},${1990 + y},${10 + 3 * a + y},${1000 + 10 * y}`);
  const run = graduateDataset(kervel, dataset(`${lines.join("\n")}\n`), {
    ...SETTINGS,
    orders: [1, 2],
  });
  const out = csvOfRun(run)
    .trim()
    .split("\n")
    .map((line) => line.split(","));
  assert.equal(out.length, 1 + 42);
  assert.deepEqual(out[8].slice(0, 4), ["51", "1991", "14", "1010"]);
  out.slice(1).forEach((row, k) => assert.equal(Number(row[5]), run.result.rates[k]));
  assert.equal(run.result.rows, 7);
  assert.equal(run.result.columns, 6);
});
