// What the node tests share: where things are, and the page's way of
// converting one picture (the core module, then the photo module when the
// core says the picture needs it), without a worker.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const root = path.resolve(__dirname, "..", "..");
const site = process.env.TAVREL_WEB_SITE || path.join(root, "build-web", "site");
const native = process.env.TAVREL_NATIVE || path.join(root, "build", "tavrel");

async function loadModules() {
  const { TavrelCore } = require(path.join(site, "tavrel-api.js"));
  const load = (name) => TavrelCore.create(require(path.join(site, `${name}.js`)), fs.readFileSync(path.join(site, `${name}.wasm`)));
  return { core: await load("tavrel-core"), photos: () => (load.photos ??= load("tavrel-photos")) };
}

// { bytes } of the document, or { reason } of the refusal; the name is
// proposed from the file's name, as `tavrel convert` does without -n.
async function convertInWeb(modules, file, bytes, choice, epoch) {
  let core = modules.core;
  let picture = core.newPicture();
  try {
    let answer = picture.load(bytes, choice);
    if (!answer.ok && answer.needsPhotos) {
      picture.free();
      core = await modules.photos();
      picture = core.newPicture();
      answer = picture.load(bytes, choice);
    }
    if (!answer.ok) return { reason: answer.reason };
    const document = picture.document(modules.core.proposedName(file), epoch);
    return document.ok ? { bytes: document.bytes, info: answer.info } : { reason: document.reason };
  } finally {
    picture.free();
  }
}

module.exports = { root, site, native, loadModules, convertInWeb };
