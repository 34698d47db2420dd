// Writes the site: the page's files from web/site/, the two modules from
// the core's build folder, the service worker with the list of all of them,
// and tavrel.html, the same page in one file (scripts, style, worker and
// modules inside it) that works opened straight from disk.
//
// Usage: node web/make-site.js CORE_BUILD_FOLDER SITE_FOLDER
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const crypto = require("node:crypto");
const zlib = require("node:zlib");

const [coreFolder, siteFolder] = process.argv.slice(2);
const pageFolder = path.join(__dirname, "site");
const kPageFiles = ["index.html", "style.css", "app.js", "zip.js", "worker.js", "tavrel-api.js"];
const kModules = ["tavrel-core", "tavrel-photos"];

fs.rmSync(siteFolder, { recursive: true, force: true });
fs.mkdirSync(siteFolder, { recursive: true });
const read = (folder, name) => fs.readFileSync(path.join(folder, name));
const files = new Map();
for (const name of kPageFiles) files.set(name, read(pageFolder, name));
for (const module of kModules) for (const suffix of [".js", ".wasm"]) files.set(module + suffix, read(coreFolder, module + suffix));

const version = crypto.createHash("sha256");
for (const [name, bytes] of files) version.update(name).update(bytes);
const serviceWorker = read(pageFolder, "sw.js").toString()
  .replace("@VERSION@", version.digest("hex").slice(0, 16))
  .replace("@FILES@", JSON.stringify(["./", ...[...files.keys()].filter((name) => !name.startsWith("tavrel-photos."))]));
files.set("sw.js", Buffer.from(serviceWorker));
for (const [name, bytes] of files) fs.writeFileSync(path.join(siteFolder, name), bytes);

// The one-file page. A script's text ends at the first "</script", so none may hold one.
const text = (name) => {
  const source = files.get(name).toString();
  if (/<\/script/i.test(source)) throw new Error(`${name} holds "</script" and cannot be inlined`);
  return source;
};
const workerSource = ["self.tavrelInline = true;", text("tavrel-api.js"), text("tavrel-core.js"), text("tavrel-photos.js"), text("worker.js")].join("\n;\n");
let page = files.get("index.html").toString()
  .replace('<link rel="stylesheet" href="style.css">', () => `<style>\n${text("style.css")}</style>`)
  .replace('<script src="zip.js"></script>', () => `<script>\n${text("zip.js")}</script>`)
  .replace('<script src="app.js"></script>', () =>
    [`<script type="text/plain" id="tavrel-worker">\n${workerSource}</script>`,
     ...kModules.map((m) => `<script type="text/plain" id="${m}.wasm">${files.get(`${m}.wasm`).toString("base64")}</script>`),
     `<script>\n${text("app.js")}</script>`].join("\n"));
fs.writeFileSync(path.join(siteFolder, "tavrel.html"), page);

// What each part costs to fetch, gzipped (as a static server sends it).
const gzipped = (bytes) => zlib.gzipSync(bytes, { level: 9 }).length;
const kb = (n) => `${(n / 1024).toFixed(0)} KB`;
const pageBytes = kPageFiles.concat(["tavrel-core.js", "tavrel-core.wasm"]).reduce((sum, name) => sum + gzipped(files.get(name)), 0);
const photoBytes = ["tavrel-photos.js", "tavrel-photos.wasm"].reduce((sum, name) => sum + gzipped(files.get(name)), 0);
console.log(`site: ${siteFolder}`);
console.log(`  the page with its core module: ${kb(pageBytes)} gzipped`);
console.log(`  the photo module (HEIF, AVIF, JPEG XL), fetched when needed: ${kb(photoBytes)} gzipped`);
console.log(`  all of it: ${kb(pageBytes + photoBytes)} gzipped; one-file page tavrel.html: ${kb(gzipped(Buffer.from(page)))} gzipped`);
