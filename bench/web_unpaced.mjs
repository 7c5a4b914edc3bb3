// The browser build's unpaced whole show in headless Chromium: wall time
// from the program's start to its end, best of REPEAT runs.
//   node bench/web_unpaced.mjs SITE_DIR [QUERY]   (QUERY default "fast=1")
// Needs playwright-core from web/test (npm ci there) and chromium on PATH.
import { createRequire } from "node:module";
import { serveFolder } from "../web/test/serve.mjs";

const require = createRequire(new URL("../web/test/package.json", import.meta.url));
const { chromium } = require("playwright-core");
const [site, query = "fast=1"] = process.argv.slice(2);
const repeat = Number(process.env.REPEAT || 3);
const { server, base } = await serveFolder(site);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
});
let best = Infinity;
try {
  for (let i = 0; i < repeat; i++) {
    const page = await browser.newPage();
    await page.goto(`${base}/?${query}`);
    await page.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout: 300000 });
    // From the first picture (the program running) to the end.
    const ms = await page.evaluate(() => performance.now() - show386.firstPicture.at);
    best = Math.min(best, ms);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
}
console.log((best / 1000).toFixed(3));
