// The page side of the browser build. Each part is one small object: the
// options of the address, the screen (canvas and animation frames), the
// sound (an AudioWorklet and its clock), the keys, the start overlay, the
// figures; `window.show386` is what the program calls. Further parts (a
// timeline bar) hang off `parts` the same way.
"use strict";
(function () {
  const parts = {};

  // --- options: ?name=value; 0 or absent is off, junk is ignored ---------
  parts.options = (function () {
    const params = new URLSearchParams(location.search);
    const known = {
      autostart: "flag", fast: "flag", hashes: "flag", nosound: "flag", stats: "flag", until: "seconds",
    };
    const values = {};
    for (const [name, raw] of params) {
      const kind = known[name];
      if (!kind) { console.warn(`show386: unknown option ?${name} ignored`); continue; }
      const v = raw.trim();
      // ?stats alone means on.
      const n = v === "" && kind === "flag" ? 1 : Number(v);
      if (v === "" && kind !== "flag" || !Number.isFinite(n) || n < 0 ||
          (kind === "flag" && n !== 0 && n !== 1)) {
        console.warn(`show386: ?${name}=${raw} ignored: ` +
                     (kind === "flag" ? "0 or 1 expected" : "seconds (0 or more) expected"));
        continue;
      }
      values[name] = n;
    }
    // #t=97.4: the instant a link opens the show at.
    const t = /^#t=([0-9]+(?:\.[0-9]*)?)$/.exec(location.hash);
    if (t) values.t = Number(t[1]);
    else if (location.hash) console.warn(`show386: address ${location.hash} ignored: #t=SECONDS expected`);
    return { get: (name) => values[name] || 0 };
  })();

  // --- screen: the canvas, drawn at the page's animation frames -----------
  parts.screen = (function () {
    const canvas = document.getElementById("screen");
    const context = canvas.getContext("2d", { alpha: false });
    let image = null;
    let period = 1000 / 60;  // ms, measured from the frames as they come
    let lastFrame = 0;
    let still = 0;  // frames since a picture was last put
    let guessed = false;  // the last frame's time was a prediction
    // The display's rhythm. Single intervals between two animation frames
    // in a row say roughly what the period is: their median, since the
    // first frames of a page come late and a busy page skips frames. An
    // animation frame is then taken as the anchor and the period refined
    // from the whole number of periods since it: a period guessed from
    // single intervals is off by a fraction of a millisecond, which a typed
    // page's still second of predicted frames would add up to a phase off
    // by half a frame; counted over a second it is exact.
    const recent = [];
    let anchor = 0, anchorPeriod = 0, offGrid = 0;
    const measure = (t) => {
      if (lastFrame && !guessed && t > lastFrame) {
        recent.push(t - lastFrame);
        if (recent.length > 15) recent.shift();
      }
      const rough = recent.length >= 5 ? [...recent].sort((x, y) => x - y)[recent.length >> 1] : period;
      const span = t - anchor;
      const step = anchorPeriod || rough;
      const periods = Math.round(span / step);
      // One frame late or early says nothing; three in a row off the
      // anchor's grid, or a grid that disagrees with the intervals, mean
      // the display's rate or phase changed (another screen, a gap without
      // frames, an anchor taken while the rhythm was still unknown).
      offGrid = anchor && Math.abs(span - periods * step) > step * 0.3 ? offGrid + 1 : 0;
      if (!anchor || offGrid >= 3 || Math.abs(step - rough) > rough * 0.03) {
        anchor = t;
        anchorPeriod = 0;
        offGrid = 0;
        period = rough;
        return;
      }
      if (!offGrid && periods >= 4) anchorPeriod = span / periods;
      period = anchorPeriod && periods >= 60 ? anchorPeriod : rough;
    };
    const firstPicture = { at: 0 };
    return {
      canvas, firstPicture,
      present(rgba, width, height) {
        still = 0;
        if (!firstPicture.at) firstPicture.at = performance.now();
        if (canvas.width !== width || canvas.height !== height || !image) {
          canvas.width = width;
          canvas.height = height;
          image = context.createImageData(width, height);
        }
        image.data.set(rgba);
        context.putImageData(image, 0, 0);
      },
      // The next animation frame's time; a hidden page has none, so a
      // timer stands in for it there and the sound goes on. While the
      // picture stands still (a text page between two letters, a pause)
      // nothing is drawn: a timer at the frame the display's rhythm
      // predicts stands in for the animation frame, which would have the
      // browser go through a whole frame of its own (about a third of what
      // a put picture costs). The first picture put again brings the
      // animation frames back, and their own times.
      awaitRefresh() {
        return new Promise((resolve) => {
          if (still >= 2 && lastFrame) {
            const now = performance.now();
            const next = lastFrame + period * Math.max(1, Math.ceil((now - lastFrame) / period));
            setTimeout(() => {
              still++;
              guessed = true;
              lastFrame = next;
              resolve(next);
            }, next - now);
            return;
          }
          let done = false, timer = 0;
          const finish = (t, fromFrame = true) => {
            if (done) return;
            // The first frame after predicted ones may be the one last
            // predicted (the timer ran a little ahead of the display):
            // the picture put then is seen at the frame after it.
            if (guessed && t - lastFrame < period / 2 && t > lastFrame - period / 2) {
              requestAnimationFrame(finish);
              return;
            }
            done = true;
            clearTimeout(timer);
            if (fromFrame) measure(t);
            guessed = false;
            still++;
            lastFrame = t;
            resolve(t);
          };
          requestAnimationFrame(finish);
          timer = setTimeout(() => finish(performance.now(), false), 200);
        });
      },
      refreshPeriod: () => period,
    };
  })();

  // --- sound: a worklet plays from a ring and says how far it got ---------
  parts.sound = (function () {
    // Runs in the audio thread; its source is handed over as a blob.
    function worklet() {
      class Player extends AudioWorkletProcessor {
        constructor() {
          super();
          this.ring = new Float32Array(44100 * 2 * 2);  // two seconds, stereo
          this.read = 0; this.fill = 0; this.played = 0; this.quanta = 0; this.generation = 0;
          this.port.onmessage = (e) => {
            if (e.data.flush !== undefined) {
              // A seek: what is queued belongs to the instant left.
              this.read = 0; this.fill = 0; this.played = 0; this.generation = e.data.flush;
              return;
            }
            const s = e.data;
            for (let i = 0; i < s.length && this.fill < this.ring.length; i++) {
              this.ring[(this.read + this.fill) % this.ring.length] = s[i];
              this.fill++;
            }
          };
        }
        process(inputs, outputs) {
          const l = outputs[0][0], r = outputs[0][1] || outputs[0][0];
          const startPlayed = this.played, startTime = currentTime;
          for (let i = 0; i < l.length; i++) {
            if (this.fill < 2) { l[i] = r[i] = 0; continue; }  // ran dry: silence, the count stands
            l[i] = this.ring[this.read]; r[i] = this.ring[(this.read + 1) % this.ring.length];
            this.read = (this.read + 2) % this.ring.length; this.fill -= 2; this.played++;
          }
          // Where this quantum began and how much of it was sound.
          if (++this.quanta % 4 === 0 || this.played - startPlayed < l.length)
            this.port.postMessage({ played: startPlayed, at: startTime, now: this.played, generation: this.generation });
          return true;
        }
      }
      registerProcessor("show386-player", Player);
    }

    let audio = null, node = null, gain = null, posted = 0, generation = 0;
    let report = null;  // the worklet's last word
    let volume = 1, muted = false, paused = false;
    const applyGain = () => { if (gain) gain.gain.value = muted ? 0 : volume; };
    async function start() {
      if (audio || !window.AudioContext) { resume(); return; }
      try {
        audio = new AudioContext({ sampleRate: 44100, latencyHint: "interactive" });
        const url = URL.createObjectURL(new Blob([`(${worklet})()`], { type: "text/javascript" }));
        await audio.audioWorklet.addModule(url);
        node = new AudioWorkletNode(audio, "show386-player", { numberOfInputs: 0, outputChannelCount: [2] });
        node.port.onmessage = (e) => { if (e.data.generation === generation) report = e.data; };
        gain = audio.createGain();
        applyGain();
        node.connect(gain).connect(audio.destination);
      } catch (err) {
        console.warn("show386: no sound: " + err);
        node = null;
      }
    }
    // A page may make sound only after a gesture: whatever started the
    // show, the first gesture lets it play.
    function resume() { if (audio && !paused && audio.state !== "running") audio.resume().catch(() => {}); }
    const playing = () => node !== null && audio.state === "running";
    return {
      start, resume,
      get state() { return audio ? audio.state : "none"; },
      get muted() { return muted; },
      get volume() { return volume; },
      setMuted(on) { muted = on; applyGain(); },
      setVolume(v) { volume = Math.min(1, Math.max(0, v)); applyGain(); },
      // Paused, the sound stands where it is (and its clock with it).
      setPaused(on) {
        paused = on;
        if (!audio) return;
        if (on) audio.suspend().catch(() => {});
        else resume();
      },
      flush() {
        generation++;
        posted = 0;
        report = null;
        if (node) node.port.postMessage({ flush: generation });
      },
      get context() { return audio; },
      // Takes the samples while the sound plays; false otherwise, and the
      // program then keeps to the wall clock.
      play(samples) {
        if (!playing()) return false;
        const f = new Float32Array(samples.length);
        for (let i = 0; i < samples.length; i++) f[i] = samples[i] / 32768;
        node.port.postMessage(f, [f.buffer]);
        posted += samples.length / 2;
        return true;
      },
      // Frames heard at a wall instant (ms): from where the worklet was, by
      // the context's clock at the speaker then.
      framesHeard(wallMs) {
        if (!playing() || !report) return -Infinity;
        let atSpeaker;
        const ts = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
        if (ts && ts.performanceTime > 0) atSpeaker = ts.contextTime + (wallMs - ts.performanceTime) / 1000;
        else atSpeaker = audio.currentTime - (audio.baseLatency || 0) - (audio.outputLatency || 0);
        const f = report.played + (atSpeaker - report.at) * audio.sampleRate;
        return Math.min(f, posted);
      },
    };
  })();

  // --- keys: the machine's keys; the browser's own stay the browser's ----
  parts.keys = (function () {
    // KeyboardEvent.code to set-1 make codes.
    const codes = {
      Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06, Digit6: 0x07,
      Digit7: 0x08, Digit8: 0x09, Digit9: 0x0a, Digit0: 0x0b, Minus: 0x0c, Equal: 0x0d, Backspace: 0x0e,
      KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
      KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1a, BracketRight: 0x1b, Enter: 0x1c,
      KeyA: 0x1e, KeyS: 0x1f, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23,
      KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29,
      ShiftLeft: 0x2a, Backslash: 0x2b, KeyZ: 0x2c, KeyX: 0x2d, KeyC: 0x2e, KeyV: 0x2f, KeyB: 0x30,
      KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36,
      Space: 0x39, CapsLock: 0x3a, F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F6: 0x40,
      F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44,
    };
    // Left to the browser: Tab (out of the page), F5 (reload), F11
    // (fullscreen, ours too), F12 (developer tools), and anything with
    // Ctrl, Alt or Meta (Ctrl+R, Ctrl+Shift+I, Alt+Left, ...).
    const queue = [];
    const down = new Set();
    let open = true;
    return {
      queue,
      machineCode(e) {
        if (!open || e.ctrlKey || e.altKey || e.metaKey) return undefined;
        return codes[e.code];
      },
      // The window's timeline keys: Alt with a media player's key.
      timelineMove(e) {
        if (!open || !e.altKey || e.ctrlKey || e.metaKey) return undefined;
        return { ArrowLeft: ["back", 5], ArrowRight: ["on", 5], PageUp: ["previousStep"], PageDown: ["nextStep"],
                 Home: ["seek", 0], Comma: ["refreshBack"], Period: ["refreshOn"], Pause: ["pause"] }[e.code];
      },
      press(e) {
        const c = this.machineCode(e);
        if (c === undefined) return false;
        down.add(e.code);
        queue.push(c);
        return true;
      },
      release(e) {
        if (!open || !down.has(e.code)) return false;
        down.delete(e.code);
        queue.push(codes[e.code] | 0x80);
        return true;
      },
      next: () => (queue.length ? queue.shift() : -1),
      // The show ended: nothing more reaches it.
      close() { open = false; queue.length = 0; down.clear(); },
    };
  })();

  // --- the figures of ?stats=1 -------------------------------------------
  parts.stats = (function () {
    const box = document.getElementById("stats");
    const show = parts.options.get("stats") > 0;
    let last = null;
    const text = (s) =>
      `${s.seconds.toFixed(1)} s at ${s.displayHz.toFixed(1)} Hz: ${s.presented} presented, ` +
      `${s.repeated} repeated, ${s.dropped} dropped (at most ${s.longestDropRun} in a row), ` +
      `${s.outOfOrder} out of order; A/V offset mean ${s.offsetMeanMs.toFixed(2)} ms, ` +
      `largest ${s.offsetLargestMs.toFixed(2)} ms; jitter ${s.jitterMeanMs.toFixed(2)} ms ` +
      `(largest ${s.jitterLargestMs.toFixed(2)} ms); busy ${(s.busyShare * 100).toFixed(1)} %`;
    return {
      get last() { return last; },
      update(s) {
        last = s;
        if (!show) return;
        box.hidden = false;
        box.textContent = text(s);
        if (s.final) console.log("show386 stats: " + text(s));
      },
    };
  })();

  // --- the DOS text, a console line per line ------------------------------
  parts.console = (function () {
    let line = "";
    return {
      write(text) {
        for (const ch of text) {
          if (ch === "\n") { console.log("show386: " + line); line = ""; }
          else if (ch !== "\r") line += ch;
        }
      },
      flush() { if (line) console.log("show386: " + line); line = ""; },
    };
  })();

  // --- the timeline: a bar under the picture, the moves, the address -----
  parts.timeline = (function () {
    const $ = (id) => document.getElementById(id);
    const bar = $("timeline"), track = $("track"), head = $("head"), done = $("done"), marks = $("steps");
    const clock = $("clock"), play = $("play"), mute = $("mute"), volume = $("volume");
    // The program's moves, as it numbers them.
    const kinds = { seek: 1, nextStep: 2, previousStep: 3, refreshOn: 4, refreshBack: 5, pause: 6, play: 7 };
    const moves = [];
    let value = 0;
    let plan = null, position = 0, step = "", paused = false, over = false;
    let dragging = false, lastDragSeek = 0, hideTimer = 0, lastAddress = 0;
    const landings = [];

    const clockText = (s) => {
      const m = Math.floor(s / 60), rest = s - m * 60;
      return `${m}:${rest < 10 ? "0" : ""}${rest.toFixed(1)}`;
    };
    const end = () => (plan ? plan.end : 0);
    // Only what changed is written: a write, even of the same text, has the
    // page laid out and painted again, and the show reports every refresh.
    // The head moves in steps of 1/2000 of the track, a pixel or less on
    // most screens; while the bar is hidden nothing is written.
    const shown = {};
    const put = (key, value, apply) => { if (shown[key] !== value) { shown[key] = value; apply(value); } };
    function render() {
      const share = end() ? Math.min(1, position / end()) : 0;
      put("share", `${Math.round(share * 2000) / 20}%`, (v) => { head.style.left = done.style.width = v; });
      put("clock", `${clockText(position)} / ${clockText(end())}${step ? "  " + step : ""}`, (v) => { clock.textContent = v; });
      put("play", paused, (v) => {
        play.textContent = v ? "\u25b6" : "\u275a\u275a";
        play.title = v ? "play (Alt+Pause)" : "pause (Alt+Pause)";
      });
      put("mute", parts.sound.muted, (v) => { mute.textContent = v ? "unmute" : "mute"; });
    }
    // Shown when the pointer moves or a key is used; hidden again after a
    // while without either, unless the pointer rests on it.
    function wake() {
      if (!plan || ended) return;
      bar.classList.remove("hidden");
      render();
      clearTimeout(hideTimer);
      hideTimer = setTimeout(() => { if (!over && !dragging) bar.classList.add("hidden"); }, 2500);
    }
    function request(kind, v = 0) {
      if (ended || !started) return;
      moves.push([kinds[kind], v]);
    }
    const seek = (seconds) => request("seek", Math.max(0, seconds));
    function timeAt(e) {
      const r = track.getBoundingClientRect();
      return Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)) * end();
    }
    track.addEventListener("pointerdown", (e) => {
      if (!plan) return;
      dragging = true;
      track.setPointerCapture(e.pointerId);
      position = timeAt(e);
      render();
      seek(position);
      lastDragSeek = performance.now();
    });
    track.addEventListener("pointermove", (e) => {
      if (!dragging) return;
      position = timeAt(e);
      render();
      // A seek back runs the show again from power-on: a few a second while
      // dragging, and the last where the pointer lets go.
      if (performance.now() - lastDragSeek > 250) {
        seek(position);
        lastDragSeek = performance.now();
      }
    });
    const letGo = (e) => {
      if (!dragging) return;
      dragging = false;
      seek(timeAt(e));
      wake();
    };
    track.addEventListener("pointerup", letGo);
    track.addEventListener("pointercancel", letGo);
    bar.addEventListener("pointerenter", () => { over = true; });
    bar.addEventListener("pointerleave", () => { over = false; wake(); });
    play.addEventListener("click", () => request(paused ? "play" : "pause"));
    mute.addEventListener("click", () => { parts.sound.setMuted(!parts.sound.muted); render(); });
    volume.addEventListener("input", () => { parts.sound.setVolume(Number(volume.value)); parts.sound.setMuted(false); render(); });
    // Keys on the bar's buttons stay the show's.
    for (const b of [play, mute, volume]) b.addEventListener("keydown", (e) => e.target.blur());

    return {
      moves, landings, seek, request, wake,
      get plan() { return plan; },
      get position() { return position; },
      get paused() { return paused; },
      setPlan(p) {
        plan = p;
        marks.textContent = "";
        p.steps.forEach((s, i) => {
          const next = i + 1 < p.steps.length ? p.steps[i + 1].at : p.end;
          const mark = document.createElement("div");
          mark.className = "step";
          mark.style.left = `${(s.at / p.end) * 100}%`;
          mark.style.width = `${((next - s.at) / p.end) * 100}%`;
          mark.title = s.name;
          mark.dataset.name = s.name;
          mark.textContent = s.name;
          marks.appendChild(mark);
        });
        render();
      },
      // A key's move: true when it was one.
      key(e) {
        const m = parts.keys.timelineMove(e);
        if (!m) return false;
        wake();
        if (e.repeat && (m[0] === "seek" || m[0] === "pause")) return true;
        if (m[0] === "back") seek(position - m[1]);
        else if (m[0] === "on") seek(position + m[1]);
        else if (m[0] === "pause") request(paused ? "play" : "pause");
        else request(m[0], m[1]);
        return true;
      },
      next() {
        if (!moves.length) return 0;
        const [kind, v] = moves.shift();
        value = v;
        return kind;
      },
      value: () => value,
      report(seconds, name, isPaused) {
        if (!dragging) position = seconds;
        step = name;
        if (isPaused !== paused) {
          paused = isPaused;
          parts.sound.setPaused(paused);
        }
        if (!bar.classList.contains("hidden")) render();
        // The address carries the instant, so a link opens the show there.
        const now = performance.now();
        if (now - lastAddress > 500 || paused) {
          lastAddress = now;
          const address = `#t=${seconds.toFixed(1)}`;
          if (location.hash !== address) history.replaceState(null, "", address);
        }
      },
      landed(seconds) {
        landings.push({ at: seconds, wall: performance.now() });
        if (this.onLanded) this.onLanded(seconds);  // scripts: the next move from the landing itself
      },
      onLanded: null,
      close() { moves.length = 0; bar.classList.add("hidden"); },
    };
  })();

  // --- start, end, fullscreen ---------------------------------------------
  const overlay = document.getElementById("overlay");
  const hashes = [];
  const events = [];  // the trace, one JSON line an event
  let started = false, ended = false;
  function start() {
    if (started) return;
    started = true;
    overlay.classList.add("hidden");
    parts.sound.start();
    Module.callMain([]);
  }
  function fullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  overlay.addEventListener("click", start);
  parts.screen.canvas.addEventListener("dblclick", fullscreen);
  window.addEventListener("pointerdown", () => parts.sound.resume(), true);
  window.addEventListener("pointermove", () => { if (started) parts.timeline.wake(); });
  window.addEventListener("keydown", (e) => {
    parts.sound.resume();
    if (e.code === "F11") { e.preventDefault(); fullscreen(); return; }
    if (ended) return;
    if (!started) {
      if (parts.keys.machineCode(e) !== undefined) { e.preventDefault(); start(); }
      return;
    }
    if (parts.timeline.key(e)) { e.preventDefault(); return; }
    parts.timeline.wake();
    if (parts.keys.press(e)) e.preventDefault();
  });
  window.addEventListener("keyup", (e) => {
    if (started && parts.keys.release(e)) e.preventDefault();
  });

  window.show386 = {
    option: (name) => parts.options.get(name),
    present: (rgba, width, height) => parts.screen.present(rgba, width, height),
    awaitRefresh: () => parts.screen.awaitRefresh(),
    refreshPeriod: () => parts.screen.refreshPeriod(),
    nextKey: () => parts.keys.next(),
    audio: (samples) => parts.sound.play(samples),
    framesHeard: (wallMs) => parts.sound.framesHeard(wallMs),
    trace(line) { events.push(line.trim()); },
    hash(index, seconds, hex) { hashes.push(index + " " + seconds.toFixed(6) + " " + hex); },
    console: (text) => parts.console.write(text),
    stats: (s) => parts.stats.update(s),
    timeline: (plan) => parts.timeline.setPlan(plan),
    nextMove: () => parts.timeline.next(),
    moveValue: () => parts.timeline.value(),
    position: (seconds, step, paused) => parts.timeline.report(seconds, step, paused),
    landed: (seconds) => parts.timeline.landed(seconds),
    flushSound: () => parts.sound.flush(),
    // For scripts and tests: the moves the bar and the keys make.
    seek: (seconds) => parts.timeline.seek(seconds),
    move: (kind) => parts.timeline.request(kind),
    done(status, seconds) {
      ended = true;
      parts.keys.close();
      parts.timeline.close();
      parts.console.flush();
      document.getElementById("hashes").textContent = hashes.join("\n");
      document.title = "show386: ended (status " + status + ")";
      document.body.dataset.status = String(status);
      document.body.dataset.ended = seconds.toFixed(6);
    },
    keys: parts.keys.queue, hashes, events, parts,
    get firstPicture() { return parts.screen.firstPicture; },
  };

  window.Module = {
    noInitialRun: true,
    canvas: parts.screen.canvas,
    onRuntimeInitialized() { if (parts.options.get("autostart") || parts.options.get("fast")) start(); },
  };
})();
