// The conversion core's calls, over one WebAssembly module: the page's
// worker uses it, and so do the node tests. Each module is made by its
// factory (tavrel-core.js's TavrelCoreModule, tavrel-photos.js's
// TavrelPhotosModule) from the bytes of its .wasm, handed in, so that no
// environment has to fetch anything.
"use strict";

// The crop choices by the numbers web/core/web_api.cpp reads.
const kPlacements = ["centre", "top", "bottom", "left", "right", "box", "attention", "fit"];

// A picture needs the other module: the answer of a load in this one.
const kNeedsPhotos = 2;

class TavrelCore {
  static async create(factory, wasmBinary) {
    // The core never prints; what a library might print has no reader here.
    const module = await factory({ wasmBinary, print() {}, printErr() {} });
    return new TavrelCore(module);
  }

  constructor(module) {
    this.m = module;
  }

  // Copies `bytes` into the module's memory, where the call that takes
  // them frees them.
  copyIn(bytes) {
    const at = this.m._malloc(Math.max(1, bytes.length));
    if (!at) throw new Error("out of memory");
    this.m.HEAPU8.set(bytes, at);
    return at;
  }

  withText(text, call) {
    const size = this.m.lengthBytesUTF8(text) + 1;
    const at = this.m._malloc(size);
    this.m.stringToUTF8(text, at, size);
    try {
      return call(at);
    } finally {
      this.m._free(at);
    }
  }

  text(pointer) {
    return this.m.UTF8ToString(pointer);
  }

  // A picture slot of the module; free() it when done.
  newPicture() {
    const handle = this.m._tavrel_picture_new();
    if (!handle) throw new Error("out of memory");
    return new TavrelPicture(this, handle);
  }

  // The handheld's name for the field's text: { shown, empty, cut, lossy, limit }.
  nameNote(field) {
    return JSON.parse(this.withText(field, (at) => this.text(this.m._tavrel_name_note(at))));
  }

  proposedName(fileName) {
    return this.withText(fileName, (at) => this.text(this.m._tavrel_proposed_name(at)));
  }

  // A .pdb read back: { ok: true, contents } or { ok: false, reason }.
  inspect(bytes) {
    if (this.m._tavrel_inspect(this.copyIn(bytes), bytes.length) !== 0) return { ok: false, reason: this.text(this.m._tavrel_text()) };
    return { ok: true, contents: JSON.parse(this.text(this.m._tavrel_text())) };
  }

  // A .pdb's picture with its drawing layer, or its thumbnail, as PNG bytes: { ok, png | reason }.
  exportPng(bytes, thumbnail) {
    if (this.m._tavrel_export(this.copyIn(bytes), bytes.length, thumbnail ? 1 : 0) !== 0)
      return { ok: false, reason: this.text(this.m._tavrel_text()) };
    const at = this.m._tavrel_bytes();
    return { ok: true, png: this.m.HEAPU8.slice(at, at + this.m._tavrel_size()) };
  }
}

// The choice as the module's arguments: placement number, box, dithering.
function choiceArguments(choice = {}) {
  const placement = Math.max(0, kPlacements.indexOf(choice.crop || "centre"));
  const box = choice.box || { x: 0, y: 0, width: 0, height: 0 };
  return [placement, box.x | 0, box.y | 0, box.width | 0, box.height | 0, choice.dither ? 1 : 0];
}

class TavrelPicture {
  constructor(core, handle) {
    this.core = core;
    this.handle = handle;
  }

  free() {
    this.core.m._tavrel_picture_free(this.handle);
    this.handle = 0;
  }

  // Reads a picture's bytes and cuts it as `choice` says ({ crop, box, dither }):
  // { ok: true, info } with info = { width, height, cut, warning, crop: [x, y, w, h] },
  // { ok: false, reason }, or { ok: false, needsPhotos: true } for the other module.
  // With `keep` the decoded picture stays for rechoose().
  load(bytes, choice, keep = false) {
    const m = this.core.m;
    const at = this.core.copyIn(bytes);
    return this.answer(m._tavrel_picture_load(this.handle, at, bytes.length, keep ? 1 : 0, ...choiceArguments(choice)));
  }

  // Whether the last load kept its picture, so that rechoose() works.
  get kept() {
    return this.core.m._tavrel_picture_kept(this.handle) !== 0;
  }

  // The same picture cut anew, without decoding it again.
  rechoose(choice) {
    return this.answer(this.core.m._tavrel_picture_rechoose(this.handle, ...choiceArguments(choice)));
  }

  answer(code) {
    const text = this.core.text(this.core.m._tavrel_picture_text(this.handle));
    if (code === 0) return { ok: true, info: JSON.parse(text) };
    if (code === kNeedsPhotos) return { ok: false, needsPhotos: true, reason: text };
    return { ok: false, reason: text };
  }

  // The drawing document named after the field's text, stamped with the
  // Unix time `epoch`: { ok: true, bytes } or { ok: false, reason }.
  document(nameField, epoch) {
    const m = this.core.m;
    const code = this.core.withText(nameField, (at) => m._tavrel_picture_document(this.handle, at, epoch));
    if (code !== 0) return { ok: false, reason: this.core.text(m._tavrel_picture_text(this.handle)) };
    const at = m._tavrel_picture_bytes(this.handle);
    return { ok: true, bytes: m.HEAPU8.slice(at, at + m._tavrel_picture_size(this.handle)) };
  }

  // The preview (160 x 140) and thumbnail (40 x 40) as RGBA, the colours the document stores.
  canvases() {
    const m = this.core.m;
    const read = (which, width, height) => {
      const at = m._tavrel_picture_canvas(this.handle, which);
      return { width, height, rgba: m.HEAPU8.slice(at, at + width * height * 4) };
    };
    return { preview: read(0, 160, 140), thumbnail: read(1, 40, 40) };
  }
}

if (typeof module === "object" && module.exports) module.exports = { TavrelCore, kPlacements };
