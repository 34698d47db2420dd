// The WebAssembly core against the native program: every picture of the
// corpora and of the regression inputs gives the same document, byte for
// byte, or the same refusal, word for word. Both sides stamp the same
// time (SOURCE_DATE_EPOCH for the native program), so the dates, the
// unique-ID seed and the unique IDs agree too.
//
// Needs build-web/site (scripts/build-web.sh) and build/tavrel; the corpora
// are read from ../shared/corpus and skipped when absent.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFile } = require("node:child_process");
const { root, site, native, loadModules, convertInWeb } = require("./support.js");

const kEpoch = 1000000000;
const kCorpus = path.join(root, "..", "shared", "corpus");
const kRegress = path.join(root, "tests", "data", "regress");
const kRaiseHint = " (raise it with --memory-limit MB)";
const kParallel = Math.max(1, Math.min(8, os.availableParallelism?.() ?? 2));

// The crop choices and dithering, each as the page says it and as the command line does.
const kChoices = [
  { choice: { crop: "top" }, options: ["--crop", "top"] },
  { choice: { crop: "bottom" }, options: ["--crop", "bottom"] },
  { choice: { crop: "left" }, options: ["--crop", "left"] },
  { choice: { crop: "right" }, options: ["--crop", "right"] },
  { choice: { crop: "attention" }, options: ["--crop", "attention"] },
  { choice: { crop: "fit" }, options: ["--fit"] },
  { choice: { crop: "box", box: { x: 10, y: 5, width: 80, height: 70 } }, options: ["--crop", "10,5,80,70"] },
  { choice: { crop: "box", box: { x: 0, y: 0, width: 5000, height: 10 } }, options: ["--crop", "0,0,5000,10"] },
  { choice: { dither: true }, options: ["--dither"] },
  { choice: { crop: "attention", dither: true }, options: ["--crop", "attention", "--dither"] },
];

function filesBelow(folder) {
  if (!fs.existsSync(folder)) return [];
  return fs
    .readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.join(entry.parentPath ?? entry.path, entry.name))
    .sort();
}

// What `tavrel convert` makes of `file`: { bytes } or { reason }.
function convertNatively(file, options, scratch, index) {
  const output = path.join(scratch, `${index}.pdb`);
  return new Promise((resolve) => {
    execFile(native, ["convert", "-q", ...options, "-o", output, file],
      { env: { ...process.env, SOURCE_DATE_EPOCH: String(kEpoch) }, encoding: "utf8" },
      (error, stdout, stderr) => {
        if (!error) return resolve({ bytes: fs.readFileSync(output) });
        const prefix = `tavrel: ${file}: `;
        const line = stderr.split("\n").find((l) => l.startsWith(prefix));
        // The command line tells how to raise its memory limit; the page has none to raise.
        const reason = line ? line.slice(prefix.length).replace(kRaiseHint, "") : `exit ${error.code}: ${stderr.trim()}`;
        resolve({ reason });
      });
  });
}

async function inParallel(items, work) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    for (let i; (i = next++) < items.length; ) results[i] = await work(items[i], i);
  };
  await Promise.all(Array.from({ length: kParallel }, worker));
  return results;
}

// Inputs the browser refuses in other words, for a reason of its platform:
// both builds must refuse them.
const kRefusedOtherwise = new Map([
  // Its strip's 3 GB overflow libtiff's 32-bit sizes before the memory
  // limit is reached: "corrupt: TIFFScanlineSize: Integer overflow".
  ["tests/data/regress/tiff/grey-strip-claiming-3-gigabytes", "libtiff's sizes are 32-bit in WebAssembly"],
]);

function assertSame(web, nativeResult, label) {
  if (nativeResult.reason !== undefined) {
    if (kRefusedOtherwise.has(label)) {
      assert.ok(web.reason !== undefined && !web.bytes, `${label}: the web core did not refuse it`);
      return;
    }
    assert.strictEqual(web.reason, nativeResult.reason, `${label}: the refusal differs`);
    return;
  }
  assert.ok(web.bytes, `${label}: the web core refused it: ${web.reason}`);
  assert.ok(Buffer.from(web.bytes).equals(nativeResult.bytes), `${label}: the documents differ`);
}

const missing = [site, native].filter((p) => !fs.existsSync(p));
const skip = missing.length ? `not built: ${missing.join(", ")}` : false;

test("pictures convert to the native program's documents", { skip }, async (t) => {
  const modules = await loadModules();
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-web-"));
  t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
  const sets = [
    { name: "regression inputs", files: filesBelow(kRegress) },
    { name: "corpus", files: filesBelow(kCorpus), skip: fs.existsSync(kCorpus) ? false : `${kCorpus} is absent` },
  ];
  for (const set of sets) {
    await t.test(set.name, { skip: set.skip }, async () => {
      const natives = await inParallel(set.files, (file, i) => convertNatively(file, [], scratch, i));
      let documents = 0;
      for (const [i, file] of set.files.entries()) {
        const web = await convertInWeb(modules, file, fs.readFileSync(file), {}, kEpoch);
        assertSame(web, natives[i], path.relative(root, file));
        documents += web.bytes ? 1 : 0;
      }
      assert.ok(set.files.length === 0 || documents > 0 || set.name !== "corpus", "no picture of the corpus converted");
    });
  }
});

// Pictures of the formats the corpora lack, made from the sample picture
// by each format's own encoder (those installed).
const kMadePictures = [
  { name: "sample.heic", tool: "heif-enc", args: (i, o) => ["-q", "80", i, "-o", o] },
  { name: "sample.avif", tool: "heif-enc", args: (i, o) => ["-A", "-q", "80", i, "-o", o] },
  { name: "sample.jxl", tool: "cjxl", args: (i, o) => ["-d", "1.5", i, o] },
  { name: "lossless.jxl", tool: "cjxl", args: (i, o) => ["-d", "0", i, o] },
  { name: "sample.webp", tool: "cwebp", args: (i, o) => ["-quiet", "-q", "70", i, "-o", o] },
  { name: "sample.tif", tool: "convert", args: (i, o) => [i, "-compress", "Zip", o] },
];

function made(scratch) {
  const { execFileSync } = require("node:child_process");
  const files = [];
  for (const picture of kMadePictures) {
    const output = path.join(scratch, picture.name);
    try {
      execFileSync(picture.tool, picture.args(path.join(root, "res", "sample.png"), output), { stdio: "ignore" });
      files.push(output);
    } catch {
      // that encoder is not installed: its format is left out
    }
  }
  return files;
}

test("photo formats convert to the native program's documents", { skip }, async () => {
  const modules = await loadModules();
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-web-"));
  try {
    const files = made(scratch);
    const cases = files.flatMap((file) => [{ file, choice: {}, options: [] }, { file, ...kChoices[4] }]);
    const natives = await inParallel(cases, (c, i) => convertNatively(c.file, c.options, scratch, i));
    for (const [i, c] of cases.entries()) {
      const web = await convertInWeb(modules, c.file, fs.readFileSync(c.file), c.choice, kEpoch);
      assert.ok(web.bytes, `${path.basename(c.file)}: ${web.reason}`);
      assertSame(web, natives[i], `${path.basename(c.file)} ${c.options.join(" ")}`);
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});

test("a new crop of a kept picture gives the document of that crop", { skip }, async () => {
  const modules = await loadModules();
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-web-"));
  const file = path.join(root, "res", "sample.png");
  try {
    const picture = modules.core.newPicture();
    assert.ok(picture.load(fs.readFileSync(file), {}, true).ok);
    assert.ok(picture.kept);
    const natives = await inParallel(kChoices, (c, i) => convertNatively(file, c.options, scratch, i));
    for (const [i, c] of kChoices.entries()) {
      const answer = picture.rechoose(c.choice);
      const web = answer.ok ? picture.document(modules.core.proposedName(file), kEpoch) : { reason: answer.reason };
      assertSame(web.ok ? { bytes: web.bytes } : web, natives[i], `rechoose ${c.options.join(" ")}`);
    }
    picture.free();
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});

test("crop choices and dithering give the command line's documents", { skip }, async () => {
  const modules = await loadModules();
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-web-"));
  const pictures = [path.join(root, "res", "sample.png")];
  const corpusJpeg = path.join(kCorpus, "jpeg", "testorig.jpg");
  if (fs.existsSync(corpusJpeg)) pictures.push(corpusJpeg);
  const cases = pictures.flatMap((file) => kChoices.map((c) => ({ file, ...c })));
  try {
    const natives = await inParallel(cases, (c, i) => convertNatively(c.file, c.options, scratch, i));
    for (const [i, c] of cases.entries()) {
      const web = await convertInWeb(modules, c.file, fs.readFileSync(c.file), c.choice, kEpoch);
      assertSame(web, natives[i], `${path.basename(c.file)} ${c.options.join(" ")}`);
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
