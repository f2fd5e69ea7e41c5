(function () {
"use strict";
const scene = drovelScene;
const frames = drovelFrames;
const count = scene.objects.length;
// The page may hold fewer frames than the run, evenly spaced from the
// first to the last: frames apart from one held frame to the next.
const heldStep = frames.length > 1
  ? (frames[frames.length - 1][0] - frames[0][0]) / (frames.length - 1) : 1;
const SVG = "http://www.w3.org/2000/svg";
const channelNames = ["X", "Y", "Z"];

// Colours told apart at a glance, then hues a golden angle apart. Only a
// marker is drawn opaque in its colour: trails, lines and rings are
// lighter, so an object's own pixels are its marker's.
const palette = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                 "#17becf", "#e377c2", "#8c564b", "#bcbd22"];
function colourOf(i) {
  if (i < palette.length) return palette[i];
  const h = ((i * 137.508) % 360) / 60, s = 0.65, l = 0.42;
  const c = (1 - Math.abs(2 * l - 1)) * s, x = c * (1 - Math.abs((h % 2) - 1)), m = l - c / 2;
  const rgb = [[c, x, 0], [x, c, 0], [0, c, x], [0, x, c], [x, 0, c], [c, 0, x]][Math.floor(h) % 6];
  return "#" + rgb.map(v => Math.round((v + m) * 255).toString(16).padStart(2, "0")).join("");
}
const colours = scene.objects.map((name, i) => colourOf(i));

// Where each follower's read is in a frame's reads.
const readSlot = new Array(count).fill(-1);
scene.followers.forEach((object, slot) => { readSlot[object] = slot; });

// One scale for both views, fitted to every position of the run and every
// place a follower read its reference.
const low = [Infinity, Infinity, Infinity], high = [-Infinity, -Infinity, -Infinity];
function include(p, at) {
  for (let c = 0; c < 3; ++c) {
    low[c] = Math.min(low[c], p[at + c]);
    high[c] = Math.max(high[c], p[at + c]);
  }
}
for (const f of frames) {
  for (let at = 0; at < f[2].length; at += 3) include(f[2], at);
  for (const read of f[3]) if (read) include(read, 2);
}
const middle = [0, 0, 0], half = [0.5, 0.5, 0.5];
for (let c = 0; c < 3; ++c) {
  if (!(low[c] <= high[c])) continue;
  // Halves first: the span of values near the largest double overflows.
  middle[c] = low[c] / 2 + high[c] / 2;
  const extent = high[c] / 2 - low[c] / 2;
  if (extent > 1e-9) half[c] = extent;
}
const W = 580, H = 420, margin = {left: 50, right: 18, top: 36, bottom: 34};
const plotW = W - margin.left - margin.right, plotH = H - margin.top - margin.bottom;
const scale = 0.92 * Math.min(plotW / 2 / half[0], plotH / 2 / half[2], plotH / 2 / half[1]);
const pixelCentre = [margin.left + plotW / 2, margin.top + plotH / 2];
const rounding = 0.01;
function rounded(v) { return Math.round(v * 100) / 100; }

// The lags are told in the top view only: in the side view the objects of
// a chain stand close, and the labels would hide them.
const views = [
  {key: "top", id: "top-view", title: "Top view, looking down", across: 0, up: 2, lags: true},
  {key: "side", id: "side-view", title: "Side view, from the front", across: 0, up: 1, lags: false},
];
function toPixel(view, p, at) {
  return [rounded(pixelCentre[0] + (p[at + view.across] - middle[view.across]) * scale),
          rounded(pixelCentre[1] - (p[at + view.up] - middle[view.up]) * scale)];
}

function put(e, attributes) {
  for (const key in attributes) e.setAttribute(key, attributes[key]);
}
function make(name, attributes, parent) {
  const e = document.createElementNS(SVG, name);
  put(e, attributes);
  parent.appendChild(e);
  return e;
}
function shown(e, visible) {
  if (visible) e.removeAttribute("display"); else e.setAttribute("display", "none");
}

function niceStep(raw) {
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const factor of [1, 2, 5]) if (raw <= factor * power * (1 + 1e-9)) return factor * power;
  return 10 * power;
}
// A number with that many decimals; a value that rounds to zero shows as
// zero, whichever side it came from.
function fixed(value, decimals) {
  const text = value.toFixed(decimals);
  return /^-[0.]*$/.test(text) ? text.slice(1) : text;
}
function tickText(value, step) {
  return fixed(value, step >= 1 ? 0 : Math.min(20, Math.ceil(-Math.log10(step) - 1e-9)));
}

function drawGrid(view, svg) {
  const grid = make("g", {"class": "grid"}, svg);
  make("rect", {x: margin.left, y: margin.top, width: plotW, height: plotH,
                fill: "none", stroke: "#dddddd"}, grid);
  const step = niceStep(Math.max(plotW, plotH) / scale / 8);
  for (const [channel, across] of [[view.across, true], [view.up, false]]) {
    const span = (across ? plotW : plotH) / 2 / scale;
    const first = Math.ceil((middle[channel] - span) / step);
    const last = Math.floor((middle[channel] + span) / step);
    if (!(last - first <= 40)) continue;
    for (let k = first; k <= last; ++k) {
      const value = k * step;
      const offset = (value - middle[channel]) * scale;
      const zero = k === 0;
      const stroke = zero ? "#aaaaaa" : "#eeeeee";
      if (across) {
        const x = pixelCentre[0] + offset;
        make("line", {x1: x, y1: margin.top, x2: x, y2: margin.top + plotH, stroke}, grid);
        make("text", {x, y: margin.top + plotH + 15, "text-anchor": "middle"}, grid)
          .textContent = tickText(value, step);
      } else {
        const y = pixelCentre[1] - offset;
        make("line", {x1: margin.left, y1: y, x2: margin.left + plotW, y2: y, stroke}, grid);
        make("text", {x: margin.left - 6, y: y + 4, "text-anchor": "end"}, grid)
          .textContent = tickText(value, step);
      }
    }
  }
  make("text", {"class": "title", x: margin.left, y: 22}, svg).textContent = view.title;
  make("text", {x: margin.left + plotW, y: 22, "text-anchor": "end"}, svg).textContent =
    channelNames[view.across] + " to the right, " + channelNames[view.up] + " up (m)";
  make("text", {x: margin.left + plotW, y: H - 6, "text-anchor": "end"}, svg).textContent =
    channelNames[view.across] + " \u2192";
  make("text", {x: 8, y: margin.top + 4}, svg).textContent = channelNames[view.up] + " \u2191";
}

// Each view's elements, made once and moved at every frame.
for (const view of views) {
  const svg = document.getElementById(view.id);
  drawGrid(view, svg);
  const layer = name => make("g", {"class": name}, svg);
  const trails = layer("trails"), lines = layer("lines"), reads = layer("reads");
  const markers = layer("markers"), labels = layer("labels");
  view.trails = colours.map((colour, i) => make("polyline", {
    "class": "trail", "data-object": i, fill: "none", stroke: colour, "stroke-width": 2,
    "stroke-opacity": 0.45, "stroke-linejoin": "round"}, trails));
  view.followerLines = scene.followers.map(object => ({
    toNow: make("line", {"class": "to-reference", "data-object": object, stroke: colours[object],
                         "stroke-width": 1.5, "stroke-opacity": 0.6,
                         "stroke-dasharray": "5 4"}, lines),
    toRead: make("line", {"class": "to-read", "data-object": object, stroke: colours[object],
                          "stroke-width": 1.5, "stroke-opacity": 0.7}, lines),
    ring: make("circle", {"class": "read", "data-object": object, r: 9, fill: "none",
                          stroke: colours[object], "stroke-width": 1.5,
                          "stroke-opacity": 0.7}, reads),
    lag: view.lags ? make("text", {"class": "label lag", "data-object": object,
                                   "text-anchor": "middle"}, labels) : null,
  }));
  // The first objects on top: a scene lists what others trail first, as a
  // rule, and a follower that keeps to its reference's path stays visible
  // by its ring.
  view.markers = colours.map((colour, i) => make("circle", {
    "class": "marker", "data-object": i, r: 6, fill: colour}, markers));
  for (const marker of view.markers.slice().reverse()) markers.appendChild(marker);
  view.names = scene.objects.map((name, i) => {
    const text = make("text", {"class": "label name", "data-object": i}, labels);
    text.textContent = name;
    return text;
  });
  view.nameWidths = view.names.map(text => text.getComputedTextLength());
}
// The width of a character of a lag label, its digits being of one width.
const lagWidth = (() => {
  const probe = make("text", {"class": "label"}, document.getElementById(views[0].id));
  probe.textContent = "0.00 s";
  const width = probe.getComputedTextLength() / 6;
  probe.remove();
  return width;
})();

const slider = document.getElementById("slider");
const clock = document.getElementById("clock");
const playButton = document.getElementById("play");
const speedChoice = document.getElementById("speed");
const trailChoice = document.getElementById("trail");
const visible = new Array(count).fill(true);
let current = 0;

function lagText(lag) {
  return fixed(lag, 2) + " s";
}

// A label's box: x, y where its text starts (or ends, anchored at the end).
function boxOf(x, y, width, end) {
  return {left: end ? x - width : x, right: end ? x : x + width, top: y - 10, bottom: y + 3};
}
function overlaps(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

function drawView(view, f) {
  const positions = f[2];
  const pixels = [];
  const trailFrames = Number(trailChoice.value) * scene.fps / heldStep;
  const from = Math.max(0, current - Math.round(Math.min(trailFrames, frames.length)));
  // A long trail keeps at most 600 points: a view has fewer pixels.
  const stride = Math.max(1, Math.ceil((current - from) / 600));
  for (let i = 0; i < count; ++i) {
    const [x, y] = toPixel(view, positions, 3 * i);
    pixels.push([x, y]);
    put(view.markers[i], {cx: x, cy: y});
    shown(view.markers[i], visible[i]);
    const points = [];
    if (visible[i] && current > from) {
      for (let k = from; k < current; k += stride) points.push(toPixel(view, frames[k][2], 3 * i).join(","));
      points.push(x + "," + y);
    }
    view.trails[i].setAttribute("points", points.join(" "));
  }
  const taken = [];
  scene.followers.forEach((object, slot) => {
    const lines = view.followerLines[slot];
    const read = f[3][slot];
    const on = read !== null && visible[object] && visible[read[0]];
    for (const e of [lines.toNow, lines.toRead, lines.ring, lines.lag]) if (e) shown(e, on);
    if (!on) return;
    const [x, y] = pixels[object];
    const [nx, ny] = pixels[read[0]];
    const [rx, ry] = toPixel(view, read, 2);
    put(lines.toNow, {x1: x, y1: y, x2: nx, y2: ny});
    put(lines.toRead, {x1: x, y1: y, x2: rx, y2: ry});
    put(lines.ring, {cx: rx, cy: ry});
    if (lines.lag) {
      const text = lagText(f[1] - read[1]);
      const lx = (x + nx) / 2, ly = (y + ny) / 2 + 14;
      put(lines.lag, {x: lx, y: ly});
      lines.lag.textContent = text;
      const width = lagWidth * text.length;
      taken.push(boxOf(lx - width / 2, ly, width, false));
    }
  });
  // Each name beside its marker, where no label stands yet: above right,
  // below right, above left, below left; the first, if all are taken.
  for (let i = 0; i < count; ++i) {
    shown(view.names[i], visible[i]);
    if (!visible[i]) continue;
    const [x, y] = pixels[i], width = view.nameWidths[i];
    let chosen = null;
    for (const [dx, dy, end] of [[9, -9, false], [9, 18, false], [-9, -9, true], [-9, 18, true]]) {
      const box = boxOf(x + dx, y + dy, width, end);
      if (box.left < 2 || box.right > W - 2) continue;
      const place = {x: x + dx, y: y + dy, end, box};
      if (chosen === null) chosen = place;
      if (!taken.some(other => overlaps(box, other))) {
        chosen = place;
        break;
      }
    }
    if (chosen === null) chosen = {x: x + 9, y: y - 9, end: false, box: boxOf(x + 9, y - 9, width, false)};
    taken.push(chosen.box);
    put(view.names[i], {x: chosen.x, y: chosen.y, "text-anchor": chosen.end ? "end" : "start"});
  }
}

function seconds(time) {
  return time.toFixed(3) + " s";
}

function show(index) {
  if (frames.length === 0) return;
  current = Math.max(0, Math.min(frames.length - 1, index));
  const f = frames[current];
  slider.value = String(f[0]);
  clock.textContent = "frame " + f[0] + " \u00b7 " + seconds(f[1]);
  for (const view of views) drawView(view, f);
}

// Playing: the frames at the scene's rate times the speed, round again
// after the last.
let playing = false, playhead = 0, lastStamp = null;
function tick(stamp) {
  if (!playing) return;
  if (lastStamp !== null) {
    playhead += (stamp - lastStamp) / 1000 * scene.fps * Number(speedChoice.value) / heldStep;
    if (playhead >= frames.length) playhead %= frames.length;
  }
  lastStamp = stamp;
  if (Math.floor(playhead) !== current) show(Math.floor(playhead));
  requestAnimationFrame(tick);
}
function setPlaying(on) {
  playing = on && frames.length > 1;
  playButton.textContent = playing ? "Pause" : "Play";
  playButton.setAttribute("aria-pressed", String(playing));
  if (playing) {
    playhead = current === frames.length - 1 ? 0 : current;
    lastStamp = null;
    requestAnimationFrame(tick);
  }
}

playButton.addEventListener("click", () => setPlaying(!playing));
slider.addEventListener("input", () => {
  show(Math.round((Number(slider.value) - scene.firstFrame) / heldStep));
  playhead = current;
});
trailChoice.addEventListener("change", () => show(current));
document.addEventListener("keydown", event => {
  if (event.key !== " " || event.target.closest("button, input, select, label")) return;
  event.preventDefault();
  setPlaying(!playing);
});

const list = document.getElementById("objects");
scene.objects.forEach((name, i) => {
  const label = document.createElement("label");
  const box = document.createElement("input");
  box.type = "checkbox";
  box.checked = true;
  box.dataset.object = String(i);
  box.addEventListener("change", () => { visible[i] = box.checked; show(current); });
  const swatch = document.createElement("span");
  swatch.className = "swatch";
  swatch.style.background = colours[i];
  label.append(box, swatch, name);
  const slot = readSlot[i];
  if (slot >= 0 && frames.length > 0) {
    const read = frames[0][3][slot];
    const trails = document.createElement("span");
    trails.className = "trails";
    trails.textContent = read ? " trails " + scene.objects[read[0]] : " trails nothing";
    label.append(trails);
  }
  list.append(label);
});

slider.min = String(scene.firstFrame);
slider.max = String(frames.length > 0 ? frames[frames.length - 1][0] : scene.firstFrame);
slider.step = String(heldStep);
show(0);

// What the page drew and how, for a program that checks it: the frame
// shown, each object's colour, and each view's transform (a position's
// pixel is pixelCentre + (value - middle) * scale, up the page for the
// second channel, rounded to pixelRounding).
const transforms = {};
for (const view of views) {
  transforms[view.key] = Object.freeze({
    across: channelNames[view.across], up: channelNames[view.up], scale,
    middle: Object.freeze([middle[view.across], middle[view.up]]),
    pixelCentre: Object.freeze(pixelCentre.slice())});
}
Object.defineProperty(window, "drovelPreview", {value: Object.freeze({
  get frame() { return frames.length ? frames[current][0] : null; },
  get playing() { return playing; },
  pixelRounding: rounding,
  colours: Object.freeze(colours.slice()),
  views: Object.freeze(transforms),
})});
})();
