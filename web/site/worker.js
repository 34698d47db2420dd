// The page's worker: every conversion runs here, so the page never waits
// on one. It holds the core module from the start and fetches the photo
// module (libheif, libjxl) the first time a picture needs it.
//
// Messages in:  { type: "inline", wasm: { "tavrel-core.wasm": base64, ... } }  (the one-file page only)
//               { type: "convert", id, fileName, bytes, choice, nameField, epoch }
//               { type: "rechoose", id, choice, nameField, epoch }
//               { type: "rename", id, nameField, epoch }
//               { type: "note", nameField }
//               { type: "inspect", id, bytes }
//               { type: "forget", id }
// Each message may carry a `request`, which its answer repeats.
// Messages out: { type: "converted", id, ok, reason?, info?, document?, preview?, thumbnail?, note?, proposedName? }
//               { type: "note", note }
//               { type: "inspected", id, ok, reason?, contents?, picturePng?, thumbnailPng? }
"use strict";

// The one-file page has the scripts put before this one in the worker
// (self.tavrelInline is then set) and sends the modules in its first
// message, base64; the served site fetches both beside this file.
if (!self.tavrelInline) importScripts("tavrel-api.js", "tavrel-core.js");
let inlineWasm = null;

// Pictures whose full-size picture stays in a module for a new crop; an
// older one is read again from its bytes when its crop changes.
const kKeptPictures = 3;

let corePromise = null;
let photosPromise = null;
const pictures = new Map(); // id -> { picture, core, bytes }

async function wasmBytes(name) {
  if (inlineWasm) return Uint8Array.from(atob(inlineWasm[name]), (c) => c.charCodeAt(0));
  const response = await fetch(name);
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

function coreModule() {
  corePromise ??= wasmBytes("tavrel-core.wasm").then((bytes) => TavrelCore.create(TavrelCoreModule, bytes));
  return corePromise;
}

function photosModule() {
  photosPromise ??= (async () => {
    if (!self.tavrelInline) importScripts("tavrel-photos.js");
    return TavrelCore.create(TavrelPhotosModule, await wasmBytes("tavrel-photos.wasm"));
  })();
  return photosPromise;
}

function forget(id) {
  const entry = pictures.get(id);
  if (entry?.picture) entry.picture.free();
  pictures.delete(id);
}

// Keeps the newest pictures' decoded pictures, gives back the rest.
function keep(id, entry) {
  pictures.delete(id);
  pictures.set(id, entry);
  let excess = [...pictures.values()].filter((e) => e.picture).length - kKeptPictures;
  for (const [, older] of pictures) {
    if (excess <= 0) break;
    if (older.picture && older !== entry) {
      older.picture.free();
      older.picture = null;
      excess--;
    }
  }
}

// Loads `bytes` in the core module, or in the photo module when the core
// says the picture needs it.
async function load(bytes, choice, keep) {
  let core = await coreModule();
  let picture = core.newPicture();
  let answer = picture.load(bytes, choice, keep);
  if (!answer.ok && answer.needsPhotos) {
    picture.free();
    core = await photosModule();
    picture = core.newPicture();
    answer = picture.load(bytes, choice, keep);
  }
  return { core, picture, answer };
}

// A new crop: cut from the kept picture, or read the picture again, kept
// from now on (and when there is no room to keep it, read it as at first).
async function recut(entry, choice) {
  if (entry.picture?.kept) return entry.picture.rechoose(choice);
  if (entry.picture) entry.picture.free();
  let loaded = await load(entry.bytes, choice, true);
  if (!loaded.answer.ok) {
    loaded.picture.free();
    loaded = await load(entry.bytes, choice, false);
  }
  Object.assign(entry, { core: loaded.core, picture: loaded.picture });
  return loaded.answer;
}

// The document and canvases of a loaded picture, as the page shows them.
function converted(id, entry, answer, nameField, epoch) {
  const base = { type: "converted", id };
  if (!answer.ok) return { ...base, ok: false, reason: answer.reason };
  const note = entry.core.nameNote(nameField);
  const document = entry.picture.document(nameField, epoch);
  if (!document.ok) return { ...base, ok: false, reason: document.reason };
  const { preview, thumbnail } = entry.picture.canvases();
  return { ...base, ok: true, info: answer.info, document: document.bytes, preview, thumbnail, note };
}

async function handle(message) {
  const { type, id } = message;
  if (type === "inline") return void (inlineWasm = message.wasm);
  if (type === "note") return { type: "note", note: (await coreModule()).nameNote(message.nameField) };
  if (type === "forget") return forget(id);
  if (type === "inspect") {
    const core = await coreModule();
    const read = core.inspect(message.bytes);
    if (!read.ok) return { type: "inspected", id, ok: false, reason: read.reason };
    const picture = core.exportPng(message.bytes, false);
    const thumbnail = core.exportPng(message.bytes, true);
    return { type: "inspected", id, ok: true, contents: read.contents, picturePng: picture.png, thumbnailPng: thumbnail.png };
  }
  if (type === "convert") {
    forget(id);
    const core = await coreModule();
    const proposedName = core.proposedName(message.fileName);
    const nameField = message.nameField ?? proposedName;
    const { core: used, picture, answer } = await load(message.bytes, message.choice, false);
    const entry = { core: used, picture, bytes: message.bytes, choice: message.choice, info: answer.info, reason: answer.reason };
    keep(id, entry);
    return { ...converted(id, entry, answer, nameField, message.epoch), proposedName };
  }
  const entry = pictures.get(id);
  if (!entry) return { type: "converted", id, ok: false, reason: "the picture is gone; add it again" };
  const choice = type === "rechoose" ? message.choice : entry.choice;
  let answer;
  if (type === "rechoose") {
    answer = await recut(entry, choice);
  } else if (entry.picture) {
    answer = entry.info ? { ok: true, info: entry.info } : { ok: false, reason: entry.reason };
  } else {
    const loaded = await load(entry.bytes, choice, false);
    Object.assign(entry, { core: loaded.core, picture: loaded.picture });
    answer = loaded.answer;
  }
  entry.choice = choice;
  entry.info = answer.ok ? answer.info : null;
  entry.reason = answer.reason;
  keep(id, entry);
  return converted(id, entry, answer, message.nameField, message.epoch);
}

self.onmessage = async (event) => {
  let reply;
  try {
    reply = await handle(event.data);
  } catch (error) {
    // A module that failed to load or ran out of memory: the picture
    // fails, and the next one gets a fresh module.
    if (String(error).includes("RuntimeError") || error instanceof WebAssembly.RuntimeError) corePromise = photosPromise = null;
    reply = { type: event.data.type === "inspect" ? "inspected" : "converted", id: event.data.id, ok: false, reason: String(error.message || error) };
  }
  if (!reply) return;
  reply.request = event.data.request;
  const transfer = [];
  for (const key of ["document", "picturePng", "thumbnailPng"]) if (reply[key]) transfer.push(reply[key].buffer);
  for (const key of ["preview", "thumbnail"]) if (reply[key]?.rgba) transfer.push(reply[key].rgba.buffer);
  self.postMessage(reply, transfer);
};
