// The browser build in headless Chromium: it loads from localhost, shows the
// same pictures as the native build at the same virtual times, a key skips
// and ESC ends. Usage: node browser-test.mjs NATIVE_SHOW386 SITE_DIR
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { readFileSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { join, extname } from "node:path";
import { tmpdir } from "node:os";

const [nativeBinary, site] = process.argv.slice(2);
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const server = createServer((req, res) => {
  const path = join(site, new URL(req.url, "http://x").pathname.replace(/^\/$/, "/index.html"));
  if (!path.startsWith(site) || !existsSync(path)) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { "Content-Type": types[extname(path)] || "application/octet-stream" });
  res.end(readFileSync(path));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = `http://127.0.0.1:${server.address().port}`;

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const p of (process.env.PATH || "").split(":")) {
    for (const n of ["chromium", "chromium-browser"]) if (existsSync(join(p, n))) return join(p, n);
  }
  throw new Error("chromium not found on PATH (set CHROMIUM)");
}

const userData = mkdtempSync(join(tmpdir(), "show386-chromium-"));
const browser = await chromium.launch({
  executablePath: chromiumPath(),
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
let failures = 0;
const check = (ok, what) => { console.log(`${ok ? "ok  " : "FAIL"} ${what}`); if (!ok) failures++; };

try {
  // 1. Same pictures at the same virtual times.
  const page = await browser.newPage();
  const t0 = Date.now();
  await page.goto(`${base}/?fast=1&hashes=1`);
  await page.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout: 180000 });
  const firstPictureMs = await page.evaluate(() => show386.firstPicture.at);
  const web = (await page.$eval("#hashes", (e) => e.textContent)).trim().split("\n");
  const dir = mkdtempSync(join(tmpdir(), "show386-native-"));
  execFileSync(nativeBinary, ["--headless", "--frame-hashes", join(dir, "h")]);
  const native = readFileSync(join(dir, "h"), "utf8").trim().split("\n");
  rmSync(dir, { recursive: true, force: true });
  check(web.length === native.length && web.length > 9000, `${web.length} refreshes in the page, ${native.length} native`);
  const firstDiff = web.findIndex((l, i) => l !== native[i]);
  check(firstDiff < 0, firstDiff < 0 ? "every frame hash matches the native build" :
        `first difference at refresh ${firstDiff}: ${web[firstDiff]} vs ${native[firstDiff]}`);
  console.log(`time to first picture: ${Math.round(firstPictureMs)} ms after navigation start (${Date.now() - t0} ms for the whole show unpaced)`);
  await page.close();

  // 2. Paced, with real key presses: a key skips the running step, ESC ends.
  const live = await browser.newPage();
  await live.goto(`${base}/`);
  await live.waitForSelector("#overlay");
  await live.click("#overlay");
  await live.waitForFunction(() => show386.events.some((e) => e.includes('"text":"o"')), null, { timeout: 30000 });
  await live.waitForTimeout(1500);
  // Effect A is on: a key ends it (it hands the timer back its standard
  // rate) and the credits page follows; a second key ends the page and
  // effect B sets its own mode.
  const count = (what) => live.evaluate((w) => show386.events.filter((e) => e.includes(w)).length, what);
  const standardBefore = await count('"divisor":65536');
  const modesBefore = await count("video-mode");
  await live.keyboard.press("Space");
  await live.waitForTimeout(800);
  const standardAfter = await count('"divisor":65536');
  check(standardAfter > standardBefore, `a key ended effect A (${standardBefore} -> ${standardAfter} standard-rate timer settings)`);
  await live.keyboard.press("Space");
  await live.waitForTimeout(800);
  const modesAfter = await count("video-mode");
  check(modesAfter > modesBefore, `a second key ended the credits page (${modesBefore} -> ${modesAfter} mode changes)`);
  await live.keyboard.press("Escape");
  await live.waitForFunction(() => document.body.dataset.status !== undefined, null, { timeout: 10000 });
  const status = await live.evaluate(() => document.body.dataset.status);
  const last = await live.evaluate(() => show386.events[show386.events.length - 1]);
  check(status === "0" && last.includes('"exit"'), `ESC ended the show (status ${status}, last event ${last})`);
  await live.close();
} finally {
  await browser.close();
  server.close();
  rmSync(userData, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
