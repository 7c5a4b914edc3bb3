// Where the browser build spends its time: the unpaced whole show in
// headless Chromium under the page's sampling profiler (over CDP), self
// time per function, largest first. Build the site with function names
// kept for the figures to name them (-DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs).
//   node bench/web_profile.mjs SITE_DIR [QUERY] [TOP]   (QUERY default "fast=1")
// With PLAY_SECONDS set, the page plays (QUERY e.g. "autostart=1") and that many
// seconds of it are profiled, from two seconds after the sound started.
import { createRequire } from "node:module";
import { serveFolder } from "../web/test/serve.mjs";

const require = createRequire(new URL("../web/test/package.json", import.meta.url));
const { chromium } = require("playwright-core");
const [site, query = "fast=1", top = "40"] = process.argv.slice(2);
const { server, base } = await serveFolder(site);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--autoplay-policy=no-user-gesture-required", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
});
try {
  const page = await browser.newPage();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 50 });
  const playing = Number(process.env.PLAY_SECONDS || 0);
  let wall;
  if (playing) {
    await page.goto(`${base}/?${query}`);
    await page.waitForFunction(() => show386.firstPicture.at > 0, null, { timeout: 30000 });
    await page.mouse.click(10, 10);
    await page.waitForFunction(() => show386.parts.sound.state === "running", null, { timeout: 10000 });
    await page.waitForTimeout(2000);
    await cdp.send("Profiler.start");
    await page.waitForTimeout(playing * 1000);
    wall = playing * 1000;
  } else {
    await cdp.send("Profiler.start");
    await page.goto(`${base}/?${query}`);
    await page.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout: 300000 });
    wall = await page.evaluate(() => performance.now() - show386.firstPicture.at);
  }
  const { profile } = await cdp.send("Profiler.stop");
  // Self time of each function over the run: from the first sample with
  // the program's main on its stack to the last (loading, compiling and
  // the page's end are not the run), each sample weighted by the time to
  // the next one.
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children || []) parent.set(c, n.id);
  const inMain = (id) => {
    for (; id !== undefined; id = parent.get(id)) if (byId.get(id).callFrame.functionName === "main") return true;
    return false;
  };
  const first = playing ? 0 : profile.samples.findIndex(inMain);
  const last = playing ? profile.samples.length - 1 : profile.samples.length - 1 - [...profile.samples].reverse().findIndex(inMain);
  const self = new Map();
  for (let i = first; i <= last; i++) {
    const n = byId.get(profile.samples[i]);
    const name = n.callFrame.functionName || `(${n.callFrame.url.split("/").pop() || "program"})`;
    self.set(name, (self.get(name) || 0) + (profile.timeDeltas[i + 1] ?? 0));
  }
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`${playing ? "playing" : "unpaced run"} ${(wall / 1000).toFixed(3)} s; profile ${(total / 1e6).toFixed(3)} s`);
  for (const [name, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, Number(top)))
    console.log(`${((100 * us) / total).toFixed(1).padStart(5)} %  ${(us / 1000).toFixed(1).padStart(7)} ms  ${name}`);
} finally {
  await browser.close();
  server.close();
}
