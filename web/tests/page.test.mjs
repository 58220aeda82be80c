// The page in a real browser: headless Chromium, the page opened from file:// with every request
// to the network refused. The Swedish and Danish examples graduate by REML, and the numbers the
// page shows and the CSV it gives back hold the native library's bits; the plot downloads as
// SVG and PNG; broken files get a message beside the input. Writes a screenshot of each example
// into KERVEL_WEB_OUT.
//
//   KERVEL_WEB_PAGE=build-wasm/web KERVEL_WEB_REFERENCE=reference.json \
//   KERVEL_WEB_OUT=build-wasm/browser [KERVEL_CHROMIUM=/usr/bin/chromium] node --test web/tests/page.test.mjs
// The reference comes from web/tests/native_reference.py.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import puppeteer from "puppeteer-core";

const PAGE = resolve(process.env.KERVEL_WEB_PAGE || "build-wasm/web");
const OUT = resolve(process.env.KERVEL_WEB_OUT || "build-wasm/browser");
const REFERENCE = JSON.parse(readFileSync(process.env.KERVEL_WEB_REFERENCE, "utf8"));
const CHROMIUM = process.env.KERVEL_CHROMIUM || "/usr/bin/chromium";

let browser;
const refused = [];
const failures = [];

// The bit pattern of a double as 16 hexadecimal digits.
function hex(x) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x, true);
  return view.getBigUint64(0, true).toString(16).padStart(16, "0");
}

// Returns a number read from text as its bit pattern.
function bitsOfText(text) {
  assert.match(text, /^-?[\d.]+(e[-+]?\d+)?$/i, `a number: "${text}"`);
  return hex(Number(text));
}

// Opens a page of the folder with the network refused and downloads going into dir.
async function open(name, downloads) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (/^(file|data|blob):/.test(request.url())) request.continue();
    else {
      refused.push(request.url());
      request.abort();
    }
  });
  page.on("pageerror", (error) => failures.push(`${name}: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") failures.push(`${name}: console: ${message.text()}`);
  });
  rmSync(downloads, { recursive: true, force: true });
  mkdirSync(downloads, { recursive: true });
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.goto(pathToFileURL(join(PAGE, name)).href);
  await page.waitForSelector("body[data-ready]", { timeout: 30000 });
  return page;
}

// Runs action (a click) and waits until the page has made one more graduation (or failed one).
async function graduated(page, action, timeout = 60000) {
  const runs = await page.$eval("body", (b) => Number(b.dataset.runs || 0));
  await action();
  await page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, { timeout }, runs);
}

// Waits for a download of the given name and returns its bytes.
async function downloaded(dir, name) {
  const path = join(dir, name);
  for (
    let k = 0;
    k < 200 && !(existsSync(path) && !readdirSync(dir).some((f) => f.endsWith(".crdownload")));
    ++k
  ) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(existsSync(path), `the download ${name}`);
  return readFileSync(path);
}

// Returns a CSV text as { header, rows } (no quoted cells in the page's output of the examples).
function csvRows(text) {
  const [header, ...rows] = text
    .trim()
    .split("\n")
    .map((line) => line.split(","));
  return { header, rows };
}

// Returns the column of the CSV as bit patterns.
function columnBits(csv, name) {
  const k = csv.header.indexOf(name);
  assert.ok(k >= 0, `the CSV's column ${name} (${csv.header.join(",")})`);
  return csv.rows.map((row) => bitsOfText(row[k]));
}

// Returns what the page shows of the graduation: the summary's numbers by name, and the values
// table's columns, each as its exact values' bit patterns.
async function shownNumbers(page) {
  return page.evaluate(() => {
    const all = {};
    for (const e of document.querySelectorAll("[data-name][data-value]")) {
      (all[e.dataset.name] = all[e.dataset.name] || []).push(e.dataset.value);
    }
    return all;
  });
}

before(async () => {
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox"],
  });
  mkdirSync(OUT, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  assert.deepEqual(refused, [], "requests to the network");
  assert.deepEqual(failures, [], "errors of the page");
});

test("the Swedish example graduates by REML with the native library's bits, shown and downloaded", async () => {
  const dir = join(OUT, "downloads-sweden");
  const page = await open("index.html", dir);
  await graduated(page, () => page.click('[data-example="sweden"]'));
  assert.equal(await page.$eval("#run-error", (e) => e.hidden), true);
  assert.equal(await page.$eval("#criterion", (e) => e.value), "reml");
  const want = REFERENCE.sweden;
  const shown = await shownNumbers(page);
  assert.deepEqual(shown.h.map(bitsOfText), want.h, "h");
  assert.deepEqual(shown.edf.map(bitsOfText), want.edf, "edf");
  for (const name of ["rate", "se", "lower", "upper"]) {
    assert.deepEqual(
      shown[name].map(bitsOfText),
      want[name === "rate" ? "rates" : name],
      `the table's ${name}`,
    );
  }
  assert.equal(await page.$$eval("#figure svg circle.observed", (c) => c.length), 41);
  assert.equal(await page.$$eval("#figure svg polygon.band", (p) => p.length), 1);
  await page.screenshot({ path: join(OUT, "sweden.png"), fullPage: true });

  await page.click("#download-csv");
  const csv = csvRows((await downloaded(dir, "sweden_males_2015_graduated.csv")).toString("utf8"));
  assert.deepEqual(csv.header, [
    "age",
    "deaths",
    "exposure",
    "deaths/exposure",
    "graduated",
    "graduated_se_log",
    "graduated_lower95",
    "graduated_upper95",
  ]);
  assert.equal(csv.rows.length, 41);
  assert.deepEqual(columnBits(csv, "graduated"), want.rates);
  assert.deepEqual(columnBits(csv, "graduated_se_log"), want.se);
  assert.deepEqual(columnBits(csv, "graduated_lower95"), want.lower);
  assert.deepEqual(columnBits(csv, "graduated_upper95"), want.upper);
  csv.rows.forEach((row) => assert.equal(bitsOfText(row[3]), hex(Number(row[1]) / Number(row[2]))));

  await page.click("#download-svg");
  const svg = (await downloaded(dir, "sweden_males_2015_graduated.svg")).toString("utf8");
  assert.match(svg, /^<svg xmlns="http:\/\/www.w3.org\/2000\/svg"[\s\S]*<\/svg>$/);
  await page.click("#download-png");
  const png = await downloaded(dir, "sweden_males_2015_graduated.png");
  assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  assert.ok(png.length > 20000, `a PNG of ${png.length} bytes`);
  await page.close();
});

test("the Danish table graduates by REML with the native library's bits", async () => {
  const dir = join(OUT, "downloads-denmark");
  const page = await open("index.html", dir);
  await graduated(page, () => page.click('[data-example="denmark"]'));
  assert.equal(await page.$eval("#run-error", (e) => e.hidden), true);
  const want = REFERENCE.denmark;
  const shown = await shownNumbers(page);
  assert.deepEqual([...shown.h, ...shown.v].map(bitsOfText), want.h, "h and v");
  assert.deepEqual(shown.edf.map(bitsOfText), want.edf, "edf");
  assert.ok(
    (await page.$$eval(
      "#figure svg path.contour",
      (p) => p.filter((e) => e.getAttribute("d")).length,
    )) >= 4,
  );
  await page.screenshot({ path: join(OUT, "denmark.png"), fullPage: true });
  await page.click("#download-csv");
  const csv = csvRows(
    (await downloaded(dir, "denmark_males_1974_2012_graduated.csv")).toString("utf8"),
  );
  assert.deepEqual(csv.header.slice(0, 2), ["age", "year"]);
  assert.equal(csv.rows.length, 60 * 39);
  assert.deepEqual(columnBits(csv, "graduated"), want.rates);
  assert.deepEqual(columnBits(csv, "graduated_lower95"), want.lower);
  assert.deepEqual(columnBits(csv, "graduated_upper95"), want.upper);
  // The time the page took, for the record (web/tools/measure.mjs measures it properly).
  const seconds = Number(await page.$eval("#status", (e) => e.dataset.ms)) / 1000;
  console.log(
    `Denmark by REML: ${seconds.toFixed(3)} s in the browser, native ${want.nativeSeconds.toFixed(3)} s`,
  );
  await page.close();
});

// Broken inputs, each with the message that must appear beside the input.
const BROKEN = [
  [
    "a cell that is no number",
    "age,deaths,exposure\n60,368,56294\n61,abc,56177.5\n62,440,56219\n",
    'line 3, column "deaths": "abc" is not a number',
  ],
  [
    "an infinity",
    "age\tdeaths\texposure\n60\t368\t56294\n61\t379\tinf\n",
    'line 3, column "exposure": "inf" is not a finite number',
  ],
  [
    "a ragged line",
    "age,deaths,exposure\n60,368,56294\n61,379\n",
    "line 3 has 2 cells but the header has 3",
  ],
  [
    "an age given twice",
    "age,deaths,exposure\n60,368,56294\n61,379,56177.5\n60,440,56219\n",
    "lines 2 and 4 both give age 60",
  ],
  ["no exposures", "age,deaths\n60,368\n61,379\n", "choose the column of exposures"],
];

test("a broken file or paste gets a clear message beside the input", async () => {
  const page = await open("index.html", join(OUT, "downloads-broken"));
  for (const [name, text, message] of BROKEN) {
    await page.click("#paste-box summary").catch(() => {});
    await page.$eval("#paste-box", (d) => {
      d.open = true;
    });
    await page.$eval(
      "#paste",
      (e, t) => {
        e.value = t;
      },
      text,
    );
    await page.click("#read-paste");
    await page.waitForFunction(() => !document.getElementById("data-error").hidden, {
      timeout: 5000,
    });
    const shown = await page.$eval("#data-error", (e) => e.textContent);
    assert.ok(shown.includes(message), `${name}: "${shown}"`);
    assert.equal(await page.$eval("#figure", (e) => e.innerHTML), "", `${name}: no plot is left`);
  }
  // A file opened: a header and nothing else.
  const input = await page.$("#file");
  const file = join(OUT, "empty_rows.csv");
  writeFileSync(file, "age,deaths,exposure\n");
  await input.uploadFile(file);
  await page.waitForFunction(
    () => document.getElementById("data-error").textContent.includes("no data"),
    { timeout: 5000 },
  );
  // The library's own refusal shows beside the settings: order 4 on a series of 5 ages.
  await page.$eval("#paste", (e) => {
    e.value = "age,deaths,exposure\n60,3,100\n61,4,100\n62,5,100\n63,6,100\n64,7,100\n";
  });
  await page.select("#order", "4");
  await graduated(page, () => page.click("#read-paste"));
  const refusal = await page.$eval("#run-error", (e) => e.textContent);
  assert.ok(refusal.startsWith("rc=11.  Order must be less than number of elements."), refusal);
  await page.close();
});

test("the single-file page graduates the Swedish example with the same bits", async () => {
  const page = await open("kervel.html", join(OUT, "downloads-single"));
  await graduated(page, () => page.click('[data-example="sweden"]'));
  const shown = await shownNumbers(page);
  assert.deepEqual(shown.rate.map(bitsOfText), REFERENCE.sweden.rates);
  await page.close();
});
