// The timing half of bench/web-speed.sh: node bench/web_speed.js RUNS PICTURE...
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const http = require("node:http");
const { execFileSync, spawnSync } = require("node:child_process");

const root = path.resolve(__dirname, "..");
const site = path.join(root, "build-web", "site");
const { chromium } = require(path.join(root, "web", "node_modules", "playwright-core"));
const [runs, ...pictures] = [Number(process.argv[2]), ...process.argv.slice(3)];
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

function nativeSeconds(picture) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    const run = spawnSync(path.join(root, "build", "tavrel"), ["convert", "-j", "1", "-q", "-o", "-", picture]);
    if (run.status !== 0) throw new Error(`tavrel convert ${picture}: ${run.stderr}`);
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  return median(times);
}

(async () => {
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, "http://x").pathname.replace(/^\/$/, "/index.html");
    const file = name.startsWith("/input/") ? pictures[Number(name.slice(7))] : path.join(site, path.normalize(name));
    if (!file || !fs.existsSync(file)) return response.writeHead(404).end();
    // A worker's scripts must come as JavaScript.
    if (file.endsWith(".js")) response.setHeader("Content-Type", "text/javascript");
    response.end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const browser = await chromium.launch({ executablePath: execFileSync("sh", ["-c", "command -v chromium"]).toString().trim(),
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"] });
  const page = await browser.newPage();
  page.on("crash", () => console.error("the page crashed"));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  console.log("picture                         page     native -j 1   ratio");
  for (const [index, picture] of pictures.entries()) {
    // The worker's whole answer for one picture: decode, cut, palette,
    // document, canvases; the first run also compiles the module.
    const times = await page.evaluate(async ({ index, runs }) => {
      const bytes = new Uint8Array(await (await fetch(`/input/${index}`)).arrayBuffer());
      const times = [];
      for (let i = 0; i <= runs; i++) {
        const start = performance.now();
        const reply = await ask({ type: "convert", id: -1, fileName: "bench", bytes: bytes.slice(), choice: {}, epoch: 0 });
        if (!reply.ok) throw new Error(reply.reason);
        if (i > 0) times.push((performance.now() - start) / 1000);
      }
      return times;
    }, { index, runs });
    const web = median(times);
    const native = nativeSeconds(picture);
    console.log(`${path.basename(picture).padEnd(30)} ${web.toFixed(3)} s   ${native.toFixed(3)} s    ${(web / native).toFixed(2)} x`);
  }
  await browser.close();
  server.close();
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
