// CPU of the browser while the page plays the show at its own pace: the
// paced page in headless Chromium with its sound, SECONDS of wall time from
// a moment after the start, CPU time (user + system, /proc) of each of the
// browser's processes over that span, as a share of one core.
//   node bench/web_playing.mjs SITE_DIR [SECONDS]   (default 20)
// Needs playwright-core from web/test (npm ci there) and chromium on PATH.
import { createRequire } from "node:module";
import { readFileSync, readdirSync } from "node:fs";
import { serveFolder } from "../web/test/serve.mjs";

const require = createRequire(new URL("../web/test/package.json", import.meta.url));
const { chromium } = require("playwright-core");
const [site, secondsArg = "20"] = process.argv.slice(2);
const seconds = Number(secondsArg);
const tick = 100; // clock ticks a second in /proc/<pid>/stat (USER_HZ)

// Every process below `root`, with its kind and CPU ticks so far.
function processes(root) {
  const all = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      // (Chromium rewrites its command line as one string.)
      const cmd = readFileSync(`/proc/${name}/cmdline`, "utf8");
      const type = (/--type=(\S+)/.exec(cmd) || [, "browser"])[1];
      const sub = (/--utility-sub-type=(\S+)/.exec(cmd) || [, ""])[1].split(".").pop();
      all.set(Number(name), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]), kind: sub ? `${type} (${sub})` : type });
    } catch { /* gone */ }
  }
  const out = new Map();
  const walk = (pid) => {
    const p = all.get(pid);
    if (!p) return;
    out.set(pid, p);
    for (const [c, q] of all) if (q.ppid === pid) walk(c);
  };
  walk(root);
  return out;
}

// CPU ticks of each thread of a process, by the thread's name.
function threads(pid) {
  const out = new Map();
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        out.set(tid, { name, ticks: Number(f[11]) + Number(f[12]) });
      } catch { /* gone */ }
    }
  } catch { /* gone */ }
  return out;
}

const { server, base } = await serveFolder(site);
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
         "--autoplay-policy=no-user-gesture-required"],
});
try {
  const page = await browser.newPage();
  await page.goto(`${base}/?autostart=1`);
  // Playing, with the sound running: then two seconds for the start to pass.
  await page.waitForFunction(() => show386.firstPicture.at > 0, null, { timeout: 30000 });
  await page.mouse.click(10, 10);
  await page.waitForFunction(() => show386.parts.sound.state === "running", null, { timeout: 10000 });
  await page.waitForTimeout(2000);
  // The browser is this process's child (the server here is in-process).
  const root = process.pid;
  const before = processes(root);
  const renderers = [...before].filter(([, p]) => p.kind === "renderer").map(([pid]) => pid);
  const threadsBefore = new Map(renderers.map((pid) => [pid, threads(pid)]));
  const t0 = performance.now();
  await page.waitForTimeout(seconds * 1000);
  const after = processes(root);
  const threadsAfter = new Map(renderers.map((pid) => [pid, threads(pid)]));
  const wall = (performance.now() - t0) / 1000;
  const byKind = new Map();
  for (const [pid, p] of after) {
    if (pid === root) continue;
    const used = (p.ticks - (before.get(pid)?.ticks ?? 0)) / tick;
    byKind.set(p.kind, (byKind.get(p.kind) || 0) + used);
  }
  const total = [...byKind.values()].reduce((a, b) => a + b, 0);
  const ended = await page.evaluate(() => document.body.dataset.ended !== undefined);
  for (const [kind, cpu] of [...byKind].sort((a, b) => b[1] - a[1]))
    console.log(`${kind}: ${cpu.toFixed(2)} s CPU, ${((100 * cpu) / wall).toFixed(1)} % of one core`);
  // The renderer's threads: the page's own (main thread, audio worklet)
  // apart from the compositing a GPU would take over.
  const byThread = new Map();
  for (const [pid, list] of threadsAfter)
    for (const [tid, t] of list) {
      const used = (t.ticks - (threadsBefore.get(pid).get(tid)?.ticks ?? 0)) / tick;
      byThread.set(t.name, (byThread.get(t.name) || 0) + used);
    }
  for (const [name, cpu] of [...byThread].filter(([, c]) => c > 0).sort((a, b) => b[1] - a[1]))
    console.log(`  renderer thread ${name}: ${((100 * cpu) / wall).toFixed(1)} %`);
  console.log(`all: ${total.toFixed(2)} s CPU in ${wall.toFixed(1)} s wall: ${((100 * total) / wall).toFixed(1)} % of one core${ended ? " (the show ended during the span)" : ""}`);
} finally {
  await browser.close();
  server.close();
}
