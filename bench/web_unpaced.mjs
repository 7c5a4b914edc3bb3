// The browser build's unpaced whole show in headless Chromium: wall time
// from the program's start to its end, best of REPEAT runs.
//   node bench/web_unpaced.mjs SITE_DIR [QUERY]   (QUERY default "fast=1")
// Needs playwright-core from web/test (npm ci there) and chromium on PATH.
import { createRequire } from "node:module";
import { createServer } from "node:http";
import { readFileSync, existsSync } from "node:fs";
import { join, extname } from "node:path";

const require = createRequire(new URL("../web/test/package.json", import.meta.url));
const { chromium } = require("playwright-core");
const [site, query = "fast=1"] = process.argv.slice(2);
const repeat = Number(process.env.REPEAT || 3);
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const server = createServer((req, res) => {
  const path = join(site, new URL(req.url, "http://x").pathname.replace(/^\/$/, "/index.html"));
  if (!path.startsWith(site) || !existsSync(path)) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { "Content-Type": types[extname(path)] || "application/octet-stream" });
  res.end(readFileSync(path));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
});
let best = Infinity;
try {
  for (let i = 0; i < repeat; i++) {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/?${query}`);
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
