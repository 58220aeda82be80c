// Measures the page: its size compressed (gzip -9, as a server would send it) and, in headless
// Chromium over several fresh loads, the time until the library is ready, the warm-up, and the
// first graduation of each example by REML (the library's call as the page times it, and from
// the click to the drawn result), beside the native time of the same graduation.
//
//   taskset -c N node web/tools/measure.mjs PAGE_DIR REFERENCE_JSON [LOADS [PAUSE_MS]]
// PAUSE_MS (default 1000): the wait between the library's being ready and the first click, as a
// reader takes to choose the data.
// (REFERENCE_JSON from web/tests/native_reference.py, which also times the native library; the
// browser test's puppeteer-core from web/node_modules).
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";

import puppeteer from "puppeteer-core";

const [pageDir, referencePath, loadsText = "5", pauseText = "1000"] = process.argv.slice(2);
const page = resolve(pageDir);
const reference = JSON.parse(readFileSync(referencePath, "utf8"));
const loads = Number(loadsText);
const pause = Number(pauseText);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const files = ["index.html", "style.css", "kervel.js", "page.js", "examples.js"];
const size = (name) => gzipSync(readFileSync(join(page, name)), { level: 9 }).length;
const total = files.reduce((sum, name) => sum + size(name), 0);
console.log(
  `page: ${total} bytes compressed (${files.map((f) => `${f} ${size(f)}`).join(", ")}); ` +
    `kervel.html alone ${size("kervel.html")}`,
);

const browser = await puppeteer.launch({
  executablePath: process.env.KERVEL_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox"],
});
const results = {
  ready: [],
  warmUp: [],
  sweden: [],
  swedenClick: [],
  denmark: [],
  denmarkClick: [],
};
for (let k = 0; k < loads; ++k) {
  const tab = await browser.newPage();
  const started = Date.now();
  await tab.goto(pathToFileURL(join(page, "index.html")).href);
  await tab.waitForSelector("body[data-ready]");
  results.ready.push(Date.now() - started);
  results.warmUp.push(Number(await tab.$eval("body", (b) => b.dataset.warmUp)));
  await new Promise((done) => setTimeout(done, pause));
  for (const example of ["denmark", "sweden"]) {
    const runs = await tab.$eval("body", (b) => Number(b.dataset.runs || 0));
    const clicked = Date.now();
    await tab.click(`[data-example="${example}"]`);
    await tab.waitForFunction(
      (n) => Number(document.body.dataset.runs || 0) > n,
      { timeout: 60000 },
      runs,
    );
    results[`${example}Click`].push(Date.now() - clicked);
    results[example].push(Number(await tab.$eval("#status", (e) => e.dataset.ms)));
  }
  await tab.close();
}
await browser.close();
const native = reference.denmark.nativeSeconds * 1000;
const ms = (x) => `${x.toFixed(x < 10 ? 1 : 0)} ms`;
console.log(
  `over ${loads} fresh loads (medians): library ready ${ms(median(results.ready))} after the page was opened, ` +
    `warm-up ${ms(median(results.warmUp))}, first click ${pause} ms later`,
);
console.log(
  `Denmark by REML: the call ${ms(median(results.denmark))} (${results.denmark.map((x) => x.toFixed(0)).join(", ")}), ` +
    `click to drawn ${ms(median(results.denmarkClick))}; native ${ms(native)}: ${(median(results.denmark) / native).toFixed(2)} times`,
);
console.log(
  `Sweden by REML: the call ${ms(median(results.sweden))}, click to drawn ${ms(median(results.swedenClick))}`,
);
