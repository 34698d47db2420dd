// The page: takes pictures (dropped, chosen, pasted) and documents, has
// the worker convert or read them one at a time, and shows each in a card
// with its handheld preview, thumbnail, name, crop and download.
"use strict";

// Keys moving the crop frame move it by this share of the picture's side;
// + and - (and the wheel) scale it by this factor.
const kCropStep = 0.02;
const kZoomStep = 1.1;
// Typing in a name or moving the frame with keys waits this long for more.
const kSettleMs = 150;
// The 8:7 shape of the handheld's drawing area.
const kScreenShape = 160 / 140;

const $ = (selector, root = document) => root.querySelector(selector);

// Tests fix the documents' time with ?epoch=SECONDS, as SOURCE_DATE_EPOCH does for the command line.
const fixedEpoch = new URLSearchParams(location.search).get("epoch");
const epochNow = () => (fixedEpoch !== null ? Number(fixedEpoch) : Math.floor(Date.now() / 1000));

// The one-file page carries the worker and the modules inside itself.
function startWorker() {
  const inline = document.getElementById("tavrel-worker");
  if (!inline) return new Worker("worker.js");
  const url = URL.createObjectURL(new Blob([inline.textContent], { type: "text/javascript" }));
  const worker = new Worker(url);
  const wasm = {};
  for (const name of ["tavrel-core.wasm", "tavrel-photos.wasm"]) wasm[name] = document.getElementById(name).textContent;
  worker.postMessage({ type: "inline", wasm });
  return worker;
}

const worker = startWorker();
const pending = new Map(); // request id -> resolve
let nextRequest = 1;

worker.onmessage = (event) => {
  const resolve = pending.get(event.data.request);
  pending.delete(event.data.request);
  if (resolve) resolve(event.data);
};

function ask(message, transfer = []) {
  const request = nextRequest++;
  return new Promise((resolve) => {
    pending.set(request, resolve);
    worker.postMessage({ ...message, request }, transfer);
  });
}

// Every card the page shows, in order.
const cards = [];
let nextId = 1;

// ---- adding files ------------------------------------------------------

const queue = [];
let queueTotal = 0;
let queueDone = 0;
let running = false;

function isDocument(file, bytes) {
  if (/\.pdb$/i.test(file.name)) return true;
  const mark = new TextDecoder("latin1").decode(bytes.subarray(60, 68));
  return mark === "ShowZKPR";
}

function addFiles(files) {
  for (const file of files) queue.push(file);
  queueTotal += files.length;
  showProgress();
  if (!running) runQueue();
}

async function runQueue() {
  running = true;
  while (queue.length) {
    const file = queue.shift();
    showProgress(file.name);
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (isDocument(file, bytes)) await readDocument(file, bytes);
    else await convertPicture(file, bytes);
    queueDone++;
    showProgress();
  }
  running = false;
  showProgress();
}

function showProgress(now) {
  const bar = $("#progress-bar");
  const text = $("#progress-text");
  if (queueDone >= queueTotal) {
    bar.hidden = true;
    text.textContent = queueTotal ? `Done: ${queueTotal} ${queueTotal === 1 ? "file" : "files"}.` : "";
    queueTotal = queueDone = 0;
    return;
  }
  bar.hidden = false;
  bar.max = queueTotal;
  bar.value = queueDone;
  text.textContent = `Working on ${queueDone + 1} of ${queueTotal}${now ? `: ${now}` : ""}`;
}

// ---- pictures -----------------------------------------------------------

function downloadName(nameField) {
  const cleaned = nameField.replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, "_").trim();
  return `${cleaned || "untitled"}.pdb`;
}

function drawCanvas(canvas, image) {
  const context = canvas.getContext("2d");
  context.putImageData(new ImageData(new Uint8ClampedArray(image.rgba.buffer), image.width, image.height), 0, 0);
}

function makePictureCard(file, bytes) {
  const element = $("#picture-card").content.firstElementChild.cloneNode(true);
  const id = nextId++;
  const card = { id, kind: "picture", element, file, document: null, choice: { crop: "centre", dither: false }, url: null };
  const heading = `picture-${id}`;
  $(".file-name", element).id = heading;
  $(".file-name", element).textContent = file.name;
  element.setAttribute("aria-labelledby", heading);
  const source = $(".source", element);
  source.src = URL.createObjectURL(new Blob([bytes], { type: file.type || "application/octet-stream" }));
  source.alt = `${file.name}, with the part used framed`;
  source.onerror = () => (source.hidden = true);
  $(".name", element).addEventListener("input", () => settle(card, () => rename(card)));
  $(".crop", element).addEventListener("change", (event) => {
    card.choice = { crop: event.target.value, dither: card.choice.dither };
    rechoose(card);
  });
  $(".dither", element).addEventListener("change", (event) => {
    card.choice = { ...card.choice, dither: event.target.checked };
    rechoose(card);
  });
  setUpCropFrame(card);
  cards.push(card);
  $("#results").append(element);
  return card;
}

async function convertPicture(file, bytes) {
  const card = makePictureCard(file, bytes);
  const reply = await ask({ type: "convert", id: card.id, fileName: file.name, bytes: bytes.slice(), choice: card.choice, epoch: epochNow() });
  if (reply.proposedName !== undefined) $(".name", card.element).value = reply.proposedName;
  show(card, reply);
}

function show(card, reply) {
  const element = card.element;
  const failure = $(".failure", element);
  if (!reply.ok) {
    failure.textContent = `${card.file.name}: ${reply.reason}`;
    failure.hidden = false;
    setDocument(card, null);
    return;
  }
  failure.hidden = true;
  $(".views", element).hidden = false;
  $(".controls", element).hidden = false;
  const name = $(".name", element).value;
  card.info = reply.info;
  drawCanvas($(".preview", element), reply.preview);
  drawCanvas($(".thumbnail", element), reply.thumbnail);
  $(".preview", element).setAttribute("aria-label", `${name}: the picture as the handheld will show it`);
  $(".thumbnail", element).setAttribute("aria-label", `${name}: the thumbnail the handheld lists it with`);
  const warning = $(".warning", element);
  warning.hidden = !reply.info.warning;
  warning.textContent = reply.info.warning ? `Colour profile ignored (${reply.info.warning}); the colours are read as sRGB.` : "";
  $(".cut", element).textContent = `Used: ${reply.info.cut}`;
  showNote(card, reply.note);
  placeCropFrame(card);
  setDocument(card, reply.document, name);
}

function showNote(card, note) {
  const element = $(".name-note", card.element);
  const reasons = [];
  if (note.cut) reasons.push(`The handheld keeps the first ${note.limit} characters of a name; the file name keeps them all.`);
  if (note.lossy) reasons.push('Characters the handheld cannot show become "?".');
  element.hidden = note.empty || reasons.length === 0;
  element.textContent = element.hidden ? "" : `Shown on the handheld as\n"${note.shown}"\n${reasons.join("\n")}`;
}

function setDocument(card, bytes, name) {
  const link = $(".download", card.element);
  if (card.url) URL.revokeObjectURL(card.url);
  card.url = null;
  card.document = bytes;
  if (bytes) {
    card.downloadName = downloadName(name);
    card.url = URL.createObjectURL(new Blob([bytes], { type: "application/vnd.palm" }));
    link.href = card.url;
    link.download = card.downloadName;
    link.textContent = `Download ${card.downloadName}`;
  }
  updateZip();
}

// Runs `work` once the user has paused.
function settle(card, work) {
  clearTimeout(card.timer);
  card.timer = setTimeout(work, kSettleMs);
}

async function rename(card) {
  const nameField = $(".name", card.element).value;
  show(card, await ask({ type: "rename", id: card.id, nameField, epoch: epochNow() }));
}

async function rechoose(card) {
  const nameField = $(".name", card.element).value;
  const select = $(".crop", card.element);
  select.value = card.choice.crop;
  $('option[value="box"]', select).hidden = card.choice.crop !== "box";
  show(card, await ask({ type: "rechoose", id: card.id, choice: card.choice, nameField, epoch: epochNow() }));
}

// ---- the crop frame -------------------------------------------------------

// The frame in picture pixels while it is dragged or moved by keys.
function frameOf(card) {
  const [x, y, width, height] = card.frame || card.info.crop;
  return { x, y, width, height };
}

function placeCropFrame(card) {
  const { width, height } = card.info;
  const area = $(".crop-area", card.element);
  area.style.aspectRatio = `${width} / ${height}`;
  const frame = card.frame ? frameOf(card) : { x: card.info.crop[0], y: card.info.crop[1], width: card.info.crop[2], height: card.info.crop[3] };
  const box = $(".crop-box", card.element);
  box.style.left = `${(100 * frame.x) / width}%`;
  box.style.top = `${(100 * frame.y) / height}%`;
  box.style.width = `${(100 * frame.width) / width}%`;
  box.style.height = `${(100 * frame.height) / height}%`;
  box.setAttribute("aria-label", `Crop frame: ${frame.width} × ${frame.height} pixels at ${frame.x}, ${frame.y}`);
}

// The largest 8:7 frame of `scale` times the height `height`, inside the picture.
function fittedFrame(card, centreX, centreY, height) {
  const { width: pictureWidth, height: pictureHeight } = card.info;
  let h = Math.min(height, pictureHeight, pictureWidth / kScreenShape);
  h = Math.max(1, Math.round(h));
  const w = Math.max(1, Math.min(pictureWidth, Math.round(h * kScreenShape)));
  const x = Math.round(Math.min(Math.max(centreX - w / 2, 0), pictureWidth - w));
  const y = Math.round(Math.min(Math.max(centreY - h / 2, 0), pictureHeight - h));
  return [x, y, w, h];
}

function moveFrame(card, dx, dy, zoom = 1) {
  const frame = frameOf(card);
  const inside = {
    x: Math.max(0, frame.x),
    y: Math.max(0, frame.y),
    width: Math.min(frame.width, card.info.width),
    height: Math.min(frame.height, card.info.height),
  };
  card.frame = fittedFrame(card, inside.x + inside.width / 2 + dx, inside.y + inside.height / 2 + dy, inside.height * zoom);
  placeCropFrame(card);
}

function commitFrame(card) {
  if (!card.frame) return;
  const [x, y, width, height] = card.frame;
  card.frame = null;
  card.choice = { crop: "box", box: { x, y, width, height }, dither: card.choice.dither };
  rechoose(card);
}

function setUpCropFrame(card) {
  const area = $(".crop-area", card.element);
  const box = $(".crop-box", card.element);
  let drag = null;
  box.addEventListener("pointerdown", (event) => {
    if (!card.info) return;
    box.setPointerCapture(event.pointerId);
    drag = { x: event.clientX, y: event.clientY };
    event.preventDefault();
  });
  box.addEventListener("pointermove", (event) => {
    if (!drag) return;
    const scale = card.info.width / area.clientWidth;
    moveFrame(card, (event.clientX - drag.x) * scale, (event.clientY - drag.y) * scale);
    drag = { x: event.clientX, y: event.clientY };
  });
  const end = () => {
    if (!drag) return;
    drag = null;
    commitFrame(card);
  };
  box.addEventListener("pointerup", end);
  box.addEventListener("pointercancel", end);
  area.addEventListener("wheel", (event) => {
    if (!card.info) return;
    event.preventDefault();
    moveFrame(card, 0, 0, event.deltaY > 0 ? kZoomStep : 1 / kZoomStep);
    settle(card, () => commitFrame(card));
  }, { passive: false });
  box.addEventListener("keydown", (event) => {
    if (!card.info) return;
    const stepX = card.info.width * kCropStep;
    const stepY = card.info.height * kCropStep;
    const moves = {
      ArrowLeft: [-stepX, 0, 1], ArrowRight: [stepX, 0, 1], ArrowUp: [0, -stepY, 1], ArrowDown: [0, stepY, 1],
      "+": [0, 0, 1 / kZoomStep], "=": [0, 0, 1 / kZoomStep], "-": [0, 0, kZoomStep],
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    moveFrame(card, ...move);
    settle(card, () => commitFrame(card));
  });
}

// ---- all documents at once ----------------------------------------------

let zipUrl = null;
function updateZip() {
  const documents = cards.filter((card) => card.kind === "picture" && card.document);
  const paragraph = $("#all-documents");
  if (zipUrl) URL.revokeObjectURL(zipUrl);
  zipUrl = null;
  paragraph.hidden = documents.length < 2;
  if (paragraph.hidden) return;
  const taken = new Map();
  const files = documents.map((card) => {
    const count = (taken.get(card.downloadName) || 0) + 1;
    taken.set(card.downloadName, count);
    const name = count === 1 ? card.downloadName : card.downloadName.replace(/\.pdb$/, ` (${count}).pdb`);
    return { name, bytes: card.document };
  });
  zipUrl = URL.createObjectURL(makeZip(files));
  const link = $("#zip-link");
  link.href = zipUrl;
  link.textContent = `Download all ${files.length} documents (tavrel-documents.zip)`;
}

// ---- documents read back ------------------------------------------------

function palmDate(seconds) {
  if (!seconds) return "never";
  const date = new Date((seconds - 2082844800) * 1000);
  return `${date.toISOString().slice(0, 19).replace("T", " ")} UTC`;
}

function summaryRows(contents) {
  const thumbnails = contents.thumbnails.map((t) => `${t.width} × ${t.height} at ${t.depth} ${t.depth === 1 ? "bit" : "bits"}`);
  return [
    ["Name", `"${contents.name}"`],
    ["Database name", `"${contents.databaseName}"`],
    ["File size", `${contents.fileSize} bytes, ${contents.records.length} records`],
    ["Created", palmDate(contents.created)],
    ["Modified", palmDate(contents.modified)],
    ["Backed up", palmDate(contents.backedUp)],
    ["Thumbnail", thumbnails.join(", ")],
    ["Picture", `${contents.pictureWidth} × ${contents.pictureHeight} at ${contents.pictureDepth} bits, ${contents.coloursUsed} colours used of ${contents.colourTable}`],
    ["Drawing layer", `${contents.layerWidth} × ${contents.layerHeight}, ${contents.layerHasInk ? "has ink" : "no ink"}`],
    ["Note", contents.note ? `"${contents.note}"` : "empty"],
  ];
}

async function readDocument(file, bytes) {
  const element = $("#document-card").content.firstElementChild.cloneNode(true);
  const id = nextId++;
  const heading = `document-${id}`;
  $(".file-name", element).id = heading;
  $(".file-name", element).textContent = file.name;
  element.setAttribute("aria-labelledby", heading);
  cards.push({ id, kind: "document", element });
  $("#results").append(element);
  const reply = await ask({ type: "inspect", id, bytes: bytes.slice() });
  if (!reply.ok) {
    const failure = $(".failure", element);
    failure.textContent = `${file.name}: ${reply.reason}`;
    failure.hidden = false;
    return;
  }
  const list = $(".summary", element);
  for (const [term, value] of summaryRows(reply.contents)) {
    const dt = document.createElement("dt");
    const dd = document.createElement("dd");
    dt.textContent = term;
    dd.textContent = value;
    list.append(dt, dd);
  }
  const stem = file.name.replace(/\.pdb$/i, "");
  const image = (selector, png, alt, download, name) => {
    const url = URL.createObjectURL(new Blob([png], { type: "image/png" }));
    Object.assign($(selector, element), { src: url, alt });
    Object.assign($(download, element), { href: url, download: name });
  };
  image(".picture", reply.picturePng, `The picture of "${reply.contents.name}" with its drawing`, ".picture-download", `${stem}.png`);
  if (reply.thumbnailPng) image(".thumbnail", reply.thumbnailPng, `The thumbnail of "${reply.contents.name}"`, ".thumbnail-download", `${stem}-thumbnail.png`);
  $(".document", element).hidden = false;
}

// ---- where files come from ------------------------------------------------

$("#files").addEventListener("change", (event) => {
  addFiles([...event.target.files]);
  event.target.value = "";
});

let dragDepth = 0;
document.addEventListener("dragenter", (event) => {
  if (![...event.dataTransfer.types].includes("Files")) return;
  dragDepth++;
  $("#drop-hint").hidden = false;
});
document.addEventListener("dragleave", () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    $("#drop-hint").hidden = true;
  }
});
document.addEventListener("dragover", (event) => event.preventDefault());
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dragDepth = 0;
  $("#drop-hint").hidden = true;
  addFiles([...event.dataTransfer.files]);
});
document.addEventListener("paste", (event) => {
  const files = [...(event.clipboardData?.files || [])];
  if (files.length === 0) return;
  event.preventDefault();
  addFiles(files);
});

// Offline once loaded: the service worker keeps the site (not for a page opened from disk).
if ("serviceWorker" in navigator && location.protocol.startsWith("http") && !document.getElementById("tavrel-worker")) {
  navigator.serviceWorker.register("sw.js").catch(() => {});
}
