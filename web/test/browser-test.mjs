// The browser build in headless Chromium: it loads from localhost with no
// failed request, shows the same pictures as the native build at the same
// virtual times, reads its options as written, presents by the sound's
// clock, leaves the browser's keys alone, a key skips and ESC ends.
// Usage: node browser-test.mjs NATIVE_SHOW386 SITE_DIR
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { serveFolder } from "./serve.mjs";
import { readFileSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { join } from "node:path";
import { tmpdir } from "node:os";

const [nativeBinary, site] = process.argv.slice(2);
const { server, base } = await serveFolder(site);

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

// Every page is watched for failed requests and keeps its console.
async function openPage() {
  const page = await browser.newPage();
  page.failed = [];
  page.messages = [];
  page.on("response", (r) => { if (r.status() >= 400) page.failed.push(`${r.status()} ${r.url()}`); });
  page.on("requestfailed", (r) => page.failed.push(`failed ${r.url()}`));
  page.on("console", (m) => page.messages.push({ type: m.type(), text: m.text() }));
  page.on("crash", () => console.log("FAIL the page crashed"));
  page.on("pageerror", (e) => console.log(`page error: ${e.message}`));
  return page;
}
// A key as the page's listeners see it; true when the page kept it from
// the browser (preventDefault).
const keyTaken = (page, init) => page.evaluate((init) => {
  const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  window.dispatchEvent(e);
  return e.defaultPrevented;
}, init);

try {
  // 1. Same pictures at the same virtual times.
  // 0 means off and junk is ignored: until=0 is no limit, nosound=0 keeps
  // the card (the pictures differ without it), autostart=abc and an
  // unknown option are warned about.
  const page = await openPage();
  const t0 = Date.now();
  await page.goto(`${base}/?fast=1&hashes=1&until=0&nosound=0&autostart=abc&colour=2`);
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
  const warnings = page.messages.filter((m) => m.type === "warning").map((m) => m.text);
  check(warnings.some((w) => w.includes("?autostart=abc ignored")) && warnings.some((w) => w.includes("?colour")),
        `junk options warned about: ${JSON.stringify(warnings)}`);
  const dosLines = page.messages.filter((m) => m.type === "log" && m.text.startsWith("show386: "))
    .map((m) => m.text);
  check(dosLines.length >= 1 && dosLines.every((l) => l.length > "show386: ".length + 1) &&
        dosLines[0].startsWith("show386: kvup"), `the DOS text logged by line: ${JSON.stringify(dosLines)}`);
  check(page.failed.length === 0, `no failed requests (${page.failed.join(", ") || "none"})`);
  await page.close();

  // Options: until=abc is ignored (the whole show); until=2.5 stops there;
  // nosound=1 leaves the card out.
  for (const [query, wanted] of [["until=2.5", 2.5], ["until=2.5&nosound=1", 2.5]]) {
    const p = await openPage();
    await p.goto(`${base}/?fast=1&${query}`);
    await p.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout: 60000 });
    const ended = Number(await p.evaluate(() => document.body.dataset.ended));
    const resets = await p.evaluate(() => show386.events.filter((e) => e.includes("card-reset")).length);
    const silent = query.includes("nosound=1");
    check(Math.abs(ended - wanted) < 0.001 && (silent ? resets === 0 : resets > 0),
          `?${query}: ended at ${ended} s, ${resets} card resets`);
    await p.close();
  }

  // 3. Presented by the sound's clock, started without a gesture: the sound
  // waits for the first one (the page runs by the wall clock until then),
  // then the picture keeps to it.
  // The display's own rate, from animation frames on a blank page: the
  // show's page must measure the same (its first frames come late).
  const blank = await openPage();
  const ownHz = await blank.evaluate(() => new Promise((resolve) => {
    const times = [];
    const frame = (t) => {
      times.push(t);
      if (times.length < 121) requestAnimationFrame(frame);
      else resolve(1000 * (times.length - 1) / (times.at(-1) - times[0]));
    };
    requestAnimationFrame(frame);
  }));
  await blank.close();
  const timed = await openPage();
  await timed.goto(`${base}/?autostart=1&stats=1&until=7`);
  await timed.waitForFunction(() => show386.events.length > 0, null, { timeout: 30000 });
  const before = await timed.evaluate(() => show386.parts.sound.state);
  await timed.mouse.click(10, 10);
  await timed.waitForFunction(() => show386.parts.sound.state === "running", null, { timeout: 5000 }).catch(() => {});
  const after = await timed.evaluate(() => show386.parts.sound.state);
  check(before === "suspended" && after === "running", `sound resumed on the first gesture (${before} -> ${after})`);
  await timed.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout: 30000 });
  const s = await timed.evaluate(() => show386.parts.stats.last);
  const overlayText = await timed.$eval("#stats", (e) => (e.hidden ? "" : e.textContent));
  console.log(`figures: ${JSON.stringify(s)}`);
  check(s && s.final && overlayText.includes("presented"), "?stats=1 shows the figures on the page");
  check(s && Math.abs(s.offsetMeanMs) < 5 && Math.abs(s.offsetLargestMs) < 5,
        `A/V offset within 5 ms (mean ${s && s.offsetMeanMs} ms, largest ${s && s.offsetLargestMs} ms)`);
  check(s && s.outOfOrder === 0 && s.presented > 300, `no picture out of order (${s && s.presented} presented)`);
  check(s && Math.abs(s.displayHz - ownHz) < ownHz * 0.01,
        `the page measured the display's rate (${s && s.displayHz} Hz; a blank page's frames ${ownHz.toFixed(2)} Hz)`);
  check(s && (s.displayHz >= 69 ? s.dropped === 0 : s.longestDropRun === 1),
        `at ${s && s.displayHz} Hz the dropped pictures are evenly spaced (${s && s.dropped} dropped, at most ${s && s.longestDropRun} in a row)`);
  check(timed.messages.some((m) => m.text.startsWith("show386 stats:")), "the figures logged at the end");
  // After the end no key reaches the program or is kept from the browser.
  const takenAfter = await keyTaken(timed, { code: "Space", key: " " });
  const queued = await timed.evaluate(() => show386.keys.length);
  check(!takenAfter && queued === 0, `keys after the end are left alone (${queued} queued)`);
  await timed.close();

  // A typed page stands still between letters: the page then waits for the
  // predicted frames by a timer, and going back to the animation frames
  // must not count a frame twice (a picture repeated at every return), nor
  // lose frames or slip off the display's rhythm (the count, the mean
  // jitter). A busy machine has the browser skip a frame now and then, and
  // the sound's clock step, which is a period of jitter or a repeat once,
  // not a fault of ours: the bounds leave room for a few of them.
  {
    const typed = await openPage();
    await typed.goto(`${base}/?autostart=1&stats=1&until=17#t=8`);
    await typed.waitForFunction(() => show386.firstPicture.at > 0, null, { timeout: 30000 });
    await typed.mouse.click(10, 10);
    await typed.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout: 60000 });
    const t = await typed.evaluate(() => show386.parts.stats.last);
    const expected = t.seconds * t.displayHz;
    check(t.repeated < 3 && Math.abs(t.refreshes - expected) < 0.05 * expected &&
          t.jitterMeanMs < 100 / t.displayHz && t.outOfOrder === 0,
          `a typed page: ${t.refreshes} refreshes in ${t.seconds} s at ${t.displayHz} Hz, ${t.repeated} repeated, ` +
          `jitter mean ${t.jitterMeanMs} ms, largest ${t.jitterLargestMs} ms`);
    await typed.close();
  }

  // 4. The timeline. A table of seeks, unpaced with every frame hash: from
  // each landing on, the hashes are the native straight run's at the same
  // instants, and each landing is the first refresh at or after its target.
  {
    const dir = mkdtempSync(join(tmpdir(), "show386-native-"));
    execFileSync(nativeBinary, ["--headless", "--until", "70", "--frame-hashes", join(dir, "h")]);
    const straight = new Map(readFileSync(join(dir, "h"), "utf8").trim().split("\n").map((l) => {
      const [, t, h] = l.split(" ");
      return [t, h];
    }));
    const times = [...straight.keys()].map(Number);
    const steps = Object.fromEntries(execFileSync(nativeBinary, ["--list-steps"], { encoding: "utf8" }).trim()
      .split("\n").map((l) => l.trim().split(/ +/)).map(([t, n]) => [n, Number(t)]));
    rmSync(dir, { recursive: true, force: true });
    const firstFrom = (t) => times.find((x) => x >= t - 1e-6);

    const p = await openPage();
    await p.goto(`${base}/?fast=1&hashes=1&until=70`);
    // Each move once the one before landed and the show reached its instant.
    const table = [
      { when: 30, move: "back to 12 s", target: 12 },
      { when: 20, move: "the next step", target: steps["effect-c"] },
      { when: 40, move: "on to 50 s", target: 50 },
      { when: 55, move: "a refresh back", target: null },
    ];
    const asked = await p.evaluate((table) => new Promise((resolve, reject) => {
      setTimeout(() => reject(new Error("the moves did not all happen")), 60000);
      const t = show386.parts.timeline;
      const out = [];
      const tick = () => {
        const i = out.length;
        if (i === table.length) { resolve(out); return; }
        if (t.landings.length >= i && t.position >= table[i].when) {
          out.push(t.position);
          if (i === 0) show386.seek(12);
          if (i === 1) show386.move("nextStep");
          if (i === 2) show386.seek(50);
          if (i === 3) show386.move("refreshBack");
        }
        setTimeout(tick, 10);
      };
      tick();
    }), table);
    await p.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout: 120000 });
    const lines = (await p.$eval("#hashes", (e) => e.textContent)).trim().split("\n").map((l) => l.split(" "));
    const landings = await p.evaluate(() => show386.parts.timeline.landings.map((l) => l.at));
    // The pass of each landing begins where the instants stop following on.
    const starts = [];
    for (let i = 1; i < lines.length; i++) {
      const gap = Number(lines[i][1]) - Number(lines[i - 1][1]);
      if (gap <= 0 || gap > 0.03) starts.push(i);
    }
    check(starts.length === table.length && landings.length === table.length,
          `${table.length} moves made ${starts.length} jumps in the hashes and ${landings.length} landings`);
    table.forEach((row, k) => {
      const at = Number(lines[starts[k]]?.[1]);
      // A refresh back lands on the refresh before the one it was asked at.
      const want = row.target !== null ? firstFrom(row.target) : times[times.findIndex((x) => x >= asked[k] - 1e-6) - 1];
      check(Math.abs(at - want) < 2e-6 && Math.abs(landings[k] - want) < 2e-6,
            `${row.move}: landed at ${at} (wanted ${want})`);
    });
    const wrong = lines.filter(([, t, h]) => straight.get(t) !== h);
    check(wrong.length === 0 && lines.length > 4000,
          `all ${lines.length} hashes are the straight run's at their instants${wrong.length ? "; first wrong " + wrong[0].join(" ") : ""}`);
    await p.close();

    // Seek time in the page: from the end back to the start and to the middle.
    // Paced, as a user has it; started by the click once the hook is in.
    const q = await openPage();
    await q.goto(`${base}/#t=140`);
    // Each seek asked for from the landing before it, at the machine's
    // instant of that landing.
    const tookPromise = q.evaluate(() => new Promise((resolve, reject) => {
      const t = show386.parts.timeline;
      const moves = [0, 140, 71], out = [];
      let wall = 0;
      t.onLanded = () => {
        const n = t.landings.length;
        if (n === 2 || n === 4) out.push(performance.now() - wall);  // landed from 140 s
        if (n === 4) { resolve(out); return; }
        wall = performance.now();
        show386.seek(moves[n - 1]);
      };
      setTimeout(() => reject(new Error("the seeks did not land")), 60000);
    }));
    await q.click("#overlay");
    const took = await tookPromise;
    console.log(`seek time in the page: from 140 s back to the start ${took[0].toFixed(1)} ms, to 71 s ${took[1].toFixed(1)} ms`);
    check(took.length === 2, "the page timed its seeks");
    await q.close();

    // Paced, with the bar: #t= opens there, the steps are marked and named,
    // the bar shows on a pointer move, a click seeks, the address follows,
    // Alt+Pause, Alt+. and Alt+, step, mute and volume.
    const b = await openPage();
    await b.goto(`${base}/?autostart=1#t=30`);
    await b.waitForFunction(() => show386.parts.timeline.landings.length > 0, null, { timeout: 30000 });
    const first = await b.evaluate(() => show386.parts.timeline.landings[0].at);
    check(Math.abs(first - firstFrom(30)) < 2e-6, `#t=30 opened the show at ${first}`);
    const names = await b.$$eval("#steps .step", (m) => m.map((e) => e.dataset.name));
    check(names.join(",") === Object.keys(steps).join(","), `the bar marks the steps: ${names.join(", ")}`);
    // Writes to the bar over half a second: none while it is hidden (each
    // would have the page laid out and painted again), a few when shown.
    const barWrites = () => b.evaluate(() => new Promise((resolve) => {
      let n = 0;
      const o = new MutationObserver((list) => { n += list.length; });
      o.observe(document.getElementById("timeline"), { subtree: true, childList: true, attributes: true, characterData: true });
      setTimeout(() => { o.disconnect(); resolve(n); }, 500);
    }));
    const hiddenBefore = await b.$eval("#timeline", (e) => e.classList.contains("hidden"));
    const writesHidden = await barWrites();
    await b.mouse.move(200, 200);
    await b.mouse.move(300, 250);
    const hiddenAfter = await b.$eval("#timeline", (e) => e.classList.contains("hidden"));
    const writesShown = await barWrites();
    check(hiddenBefore && !hiddenAfter, "the bar is hidden until the pointer moves");
    check(writesHidden === 0 && writesShown > 0 && writesShown < 60,
          `the bar is written only while shown and when it changes (${writesHidden} writes hidden, ${writesShown} shown in 0.5 s)`);
    const box = await b.$eval("#track", (e) => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; });
    const end = await b.evaluate(() => show386.parts.timeline.plan.end);
    const goal = steps["effect-d"] + 2;
    await b.mouse.click(box[0] + box[2] * goal / end, box[1] + box[3] / 2);
    await b.waitForFunction(() => show386.parts.timeline.landings.length > 1, null, { timeout: 10000 });
    await b.waitForTimeout(1200);
    const hash = await b.evaluate(() => location.hash);
    const shownStep = await b.$eval("#clock", (e) => e.textContent);
    check(/^#t=7[3-9]\.[0-9]$/.test(hash) && shownStep.includes("effect-d"),
          `a click on the bar seeks: the address says ${hash}, the bar ${shownStep.trim()}`);
    await b.keyboard.press("Alt+Pause");
    await b.waitForFunction(() => show386.parts.timeline.paused, null, { timeout: 5000 });
    const pausedAt = await b.evaluate(() => show386.parts.timeline.position);
    await b.waitForTimeout(500);
    const still = await b.evaluate(() => show386.parts.timeline.position);
    await b.keyboard.press("Alt+Period");
    await b.waitForTimeout(300);
    const on = await b.evaluate(() => show386.parts.timeline.position);
    await b.keyboard.press("Alt+Comma");
    await b.waitForFunction((x) => Math.abs(show386.parts.timeline.position - x) < 1e-6, pausedAt, { timeout: 5000 })
      .catch(() => {});
    const back = await b.evaluate(() => show386.parts.timeline.position);
    check(still === pausedAt && on > pausedAt && on - pausedAt < 0.02 && Math.abs(back - pausedAt) < 1e-6,
          `Alt+Pause holds ${pausedAt}, Alt+. goes on to ${on}, Alt+, back to ${back}`);
    await b.click("#mute");
    const muted = await b.evaluate(() => show386.parts.sound.muted);
    await b.$eval("#volume", (e) => { e.value = "0.25"; e.dispatchEvent(new Event("input")); });
    const vol = await b.evaluate(() => [show386.parts.sound.volume, show386.parts.sound.muted]);
    check(muted && vol[0] === 0.25 && !vol[1], `mute, then the volume at ${vol[0]} (muted ${vol[1]})`);
    check(b.failed.length === 0, "no failed requests with the bar");
    await b.close();
  }

  // 2. Paced, with real key presses: a key skips the running step, ESC ends.
  const live = await openPage();
  await live.goto(`${base}/`);
  await live.waitForSelector("#overlay");
  await live.click("#overlay");
  await live.waitForFunction(() => show386.events.some((e) => e.includes('"text":"o"')), null, { timeout: 30000 });
  // The browser's keys stay the browser's: reload, developer tools, Tab out
  // of the page, and nothing of them reaches the program.
  for (const k of [{ code: "F5", key: "F5" }, { code: "KeyR", key: "r", ctrlKey: true }, { code: "F12", key: "F12" },
                   { code: "KeyI", key: "I", ctrlKey: true, shiftKey: true }, { code: "Tab", key: "Tab" }]) {
    const taken = await keyTaken(live, k);
    const queued = await live.evaluate(() => show386.keys.length);
    check(!taken && queued === 0, `${k.ctrlKey ? "Ctrl+" : ""}${k.shiftKey ? "Shift+" : ""}${k.code} left to the browser`);
  }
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
