import { chromium } from "playwright-core";
import { serveFolder } from "./serve.mjs";
const { server, base } = await serveFolder(process.argv[2]);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium",
  args: ["--disable-gpu", "--disable-quic", "--no-first-run"] });
const page = await browser.newPage();
await page.goto(`${base}/?autostart=1&stats=1&until=7`);
await page.waitForFunction(() => show386.events.length > 0, null, { timeout: 30000 });
await page.mouse.click(10, 10);
await page.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout: 60000 });
const t = await page.evaluate(() => show386.parts.stats.last);
console.log(JSON.stringify(t));
const fr = await page.evaluate(() => window.__fr);
let prev = null; let i = 0;
for (const [x, k, now, per, ap] of fr) {
  if (prev) { const d = x - prev[0]; if (Math.abs(d - 16.667) > 1.5 || i % 30 == 0) console.log(`${i} ${x.toFixed(2)} ${k} d=${d.toFixed(2)} late=${(now - x).toFixed(1)} period=${per.toFixed(3)} ap=${ap.toFixed(3)}`); }
  prev = [x, k]; i++;
}
await browser.close(); server.close();
