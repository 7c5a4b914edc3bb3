// The page side of the browser build: canvas, keys, Web Audio, start overlay.
"use strict";
(function () {
  const params = new URLSearchParams(location.search);
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d", { alpha: false });
  const overlay = document.getElementById("overlay");
  let image = null;
  const keys = [];
  const hashes = [];
  const events = [];  // the trace, one JSON line an event
  const firstPicture = { at: 0 };

  // KeyboardEvent.code to set-1 make codes.
  const codes = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06, Digit6: 0x07,
    Digit7: 0x08, Digit8: 0x09, Digit9: 0x0a, Digit0: 0x0b, Minus: 0x0c, Equal: 0x0d, Backspace: 0x0e,
    Tab: 0x0f, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
    KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1a, BracketRight: 0x1b, Enter: 0x1c,
    ControlLeft: 0x1d, KeyA: 0x1e, KeyS: 0x1f, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23,
    KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29,
    ShiftLeft: 0x2a, Backslash: 0x2b, KeyZ: 0x2c, KeyX: 0x2d, KeyC: 0x2e, KeyV: 0x2f, KeyB: 0x30,
    KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36, AltLeft: 0x38,
    Space: 0x39, CapsLock: 0x3a, F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, F6: 0x40,
    F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44, F12: 0x58,
  };

  // --- sound: a ring of stereo samples drained by the audio graph ---------
  const ringFrames = 44100;  // one second
  const ring = new Float32Array(ringFrames * 2);
  let readPos = 0, writePos = 0, audio = null;
  function startAudio() {
    if (audio) return;
    try {
      audio = new AudioContext({ sampleRate: 44100, latencyHint: "interactive" });
      const node = audio.createScriptProcessor(2048, 0, 2);
      node.onaudioprocess = (e) => {
        const l = e.outputBuffer.getChannelData(0), r = e.outputBuffer.getChannelData(1);
        for (let i = 0; i < l.length; i++) {
          if (readPos === writePos) { l[i] = r[i] = 0; continue; }
          l[i] = ring[readPos * 2]; r[i] = ring[readPos * 2 + 1];
          readPos = (readPos + 1) % ringFrames;
        }
      };
      node.connect(audio.destination);
    } catch (err) {
      console.log("show386: no audio: " + err);
    }
  }

  let started = false;
  function start() {
    if (started) return;
    started = true;
    overlay.classList.add("hidden");
    startAudio();
    Module.callMain([]);
  }

  function fullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  overlay.addEventListener("click", start);
  canvas.addEventListener("dblclick", fullscreen);
  window.addEventListener("keydown", (e) => {
    if (e.code === "F11") { e.preventDefault(); fullscreen(); return; }
    if (!started) { e.preventDefault(); start(); return; }
    const c = codes[e.code];
    if (c !== undefined) { e.preventDefault(); keys.push(c); }
  });
  window.addEventListener("keyup", (e) => {
    const c = codes[e.code];
    if (started && c !== undefined) { e.preventDefault(); keys.push(c | 0x80); }
  });

  window.show386 = {
    option(name) { const v = params.get(name); return v === null ? 0 : Number(v) || 1; },
    present(rgba, width, height) {
      if (!firstPicture.at) firstPicture.at = performance.now();
      if (canvas.width !== width || canvas.height !== height || !image) {
        canvas.width = width;
        canvas.height = height;
        image = context.createImageData(width, height);
      }
      image.data.set(rgba);
      context.putImageData(image, 0, 0);
    },
    nextKey() { return keys.length ? keys.shift() : -1; },
    audio(samples) {
      if (!audio) return;
      for (let i = 0; i + 1 < samples.length; i += 2) {
        const next = (writePos + 1) % ringFrames;
        if (next === readPos) break;  // full: drop rather than drift
        ring[writePos * 2] = samples[i] / 32768;
        ring[writePos * 2 + 1] = samples[i + 1] / 32768;
        writePos = next;
      }
    },
    trace(line) { events.push(line.trim()); },
    hash(index, seconds, hex) { hashes.push(index + " " + seconds.toFixed(6) + " " + hex); },
    console(text) { console.log("show386: " + text); },
    done(status, seconds) {
      document.getElementById("hashes").textContent = hashes.join("\n");
      document.title = "show386: ended (status " + status + ")";
      document.body.dataset.status = String(status);
      document.body.dataset.ended = seconds.toFixed(6);
    },
    keys, hashes, events, firstPicture,
  };

  window.Module = {
    noInitialRun: true,
    canvas,
    onRuntimeInitialized() { if (params.get("autostart") || params.get("fast")) start(); },
  };
})();
