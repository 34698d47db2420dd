// The page in a real browser: the system's Chromium, driven by
// playwright-core, against build-web/site served on 127.0.0.1. Pictures
// come in by the file chooser, by dropping and by pasting; what the page
// offers for download is compared with what `tavrel convert` and `tavrel
// export` write. Screenshots (light, dark, phone) go to build-web/screenshots/.
"use strict";
const test = require("node:test");
const assert = require("node:assert");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const http = require("node:http");
const { execFileSync } = require("node:child_process");
const { root, site, native } = require("./support.js");

const kEpoch = 1000000000;
// The record list ends here; before it stand the dates and the unique-ID
// seed, and in it the unique IDs, all from the clock.
const kAfterClockBytes = 129;
const kLongTaskMs = 100;
const screenshots = path.join(root, "build-web", "screenshots");

function findChromium() {
  if (process.env.TAVREL_CHROMIUM) return process.env.TAVREL_CHROMIUM;
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

function loadPlaywright() {
  try {
    return require("playwright-core");
  } catch {
    return null;
  }
}

const chromiumPath = findChromium();
const playwright = loadPlaywright();
const skip = !fs.existsSync(path.join(site, "index.html")) ? "build-web/site is not built"
  : !fs.existsSync(native) ? "build/tavrel is not built"
  : !chromiumPath ? "no chromium on PATH"
  : !playwright ? "playwright-core is not installed (npm install in web/)"
  : false;

const kTypes = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };

// A static server of the site on 127.0.0.1, counting the requests for each file.
function serve() {
  const requests = new Map();
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname).replace(/^\/$/, "/index.html");
    requests.set(name, (requests.get(name) || 0) + 1);
    const file = path.join(site, path.normalize(name));
    if (!file.startsWith(site) || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Type": kTypes[path.extname(file)] || "application/octet-stream" });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({ server, requests, url: `http://127.0.0.1:${server.address().port}/` })));
}

function nativeDocument(file, options = []) {
  return execFileSync(native, ["convert", "-q", ...options, "-o", "-", file], { env: { ...process.env, SOURCE_DATE_EPOCH: String(kEpoch) } });
}

function nativeFailure(file) {
  try {
    execFileSync(native, ["convert", "-q", "-o", "-", file], { stdio: ["ignore", "ignore", "pipe"] });
  } catch (error) {
    return error.stderr.toString().trim().replace(/^tavrel: /, "");
  }
  return null;
}

// The bytes behind a card's download link, as the browser would save them.
async function download(page, locator) {
  const [saved] = await Promise.all([page.waitForEvent("download"), locator.click()]);
  return fs.readFileSync(await saved.path());
}

function card(page, fileName) {
  return page.locator("article").filter({ has: page.locator("h3", { hasText: fileName }) });
}

async function waitConverted(page, fileName) {
  const found = card(page, fileName);
  await found.locator(".download[href], .failure:not([hidden])").first().waitFor();
  return found;
}

test("the page in Chromium", { skip, timeout: 240000 }, async (t) => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "tavrel-page-"));
  const { server, requests, url } = await serve();
  const browser = await playwright.chromium.launch({
    executablePath: chromiumPath,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  t.after(async () => {
    await browser.close();
    server.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  });

  const sample = path.join(root, "res", "sample.png");
  const damaged = path.join(scratch, "damaged.jpg");
  fs.writeFileSync(damaged, fs.readFileSync(sample).subarray(0, 200));
  const photo = path.join(scratch, "photo.jpg");
  execFileSync("convert", [sample, "-resize", "300%", photo]);

  const newPage = async (query = `?epoch=${kEpoch}`, options = {}) => {
    const context = await browser.newContext({ acceptDownloads: true, ...options });
    const page = await context.newPage();
    await page.goto(url + query);
    return page;
  };

  await t.test("chosen pictures give the command line's documents; a damaged one its alert", async () => {
    const page = await newPage("");
    await page.setInputFiles("#files", [sample, damaged, photo]);
    for (const file of [sample, photo]) {
      const found = await waitConverted(page, path.basename(file));
      const bytes = await download(page, found.locator(".download"));
      const expected = nativeDocument(file);
      assert.strictEqual(bytes.length, expected.length);
      assert.ok(bytes.subarray(kAfterClockBytes).equals(expected.subarray(kAfterClockBytes)), `${file}: the documents differ`);
      assert.strictEqual(await found.locator(".download").getAttribute("download"), `${path.basename(file, path.extname(file))}.pdb`);
    }
    const alert = (await waitConverted(page, "damaged.jpg")).getByRole("alert");
    assert.strictEqual(await alert.textContent(), nativeFailure(damaged).replace(damaged, "damaged.jpg"));
    await page.context().close();
  });

  await t.test("dropped and pasted pictures convert, and several come as one zip", async () => {
    const page = await newPage();
    const put = (event, names) =>
      page.evaluate(async ({ event, files }) => {
        const transfer = new DataTransfer();
        for (const { name, bytes } of files) transfer.items.add(new File([new Uint8Array(bytes)], name));
        const target = document.body;
        if (event === "drop") target.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
        else target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
      }, { event, files: names.map(([name, file]) => ({ name, bytes: [...fs.readFileSync(file)] })) });
    await put("drop", [["dropped.png", sample]]);
    await put("paste", [["pasted.jpg", photo]]);
    for (const [name, file] of [["dropped.png", sample], ["pasted.jpg", photo]]) {
      const found = await waitConverted(page, name);
      const bytes = await download(page, found.locator(".download"));
      const copy = path.join(scratch, name);
      fs.copyFileSync(file, copy);
      assert.ok(bytes.equals(nativeDocument(copy)), `${name}: the documents differ`);
    }
    const zip = await download(page, page.locator("#zip-link"));
    assert.strictEqual(await page.locator("#zip-link").getAttribute("download"), "tavrel-documents.zip");
    for (const name of ["dropped.pdb", "pasted.pdb"]) assert.ok(zip.includes(Buffer.from(name)), `the zip lacks ${name}`);
    assert.ok(zip.includes(nativeDocument(path.join(scratch, "dropped.png"))), "the zip lacks the dropped picture's document");
    await page.context().close();
  });

  await t.test("a crop choice and dithering give the bytes of --crop and --dither", async () => {
    const page = await newPage();
    await page.setInputFiles("#files", [photo]);
    const found = await waitConverted(page, "photo.jpg");
    for (const [crop, dither, options] of [["attention", false, ["--crop", "attention"]], ["top", true, ["--crop", "top", "--dither"]], ["fit", true, ["--fit", "--dither"]]]) {
      const before = await found.locator(".download").getAttribute("href");
      await found.getByRole("combobox", { name: "Crop" }).selectOption(crop);
      if (dither !== (await found.getByLabel("Dither the colours").isChecked())) await found.getByLabel("Dither the colours").click();
      await page.waitForFunction((old) => [...document.querySelectorAll(".download")].some((a) => a.href && a.href !== old), before);
      await page.waitForTimeout(300);
      const bytes = await download(page, found.locator(".download"));
      assert.ok(bytes.equals(nativeDocument(photo, options)), `${options.join(" ")}: the documents differ`);
    }
    await page.context().close();
  });

  await t.test("dragging the crop frame gives the document of that box", async () => {
    const wide = path.join(scratch, "wide.jpg");
    execFileSync("convert", [sample, "-resize", "1440x960!", wide]);
    const page = await newPage();
    await page.setInputFiles("#files", [wide]);
    const found = await waitConverted(page, "wide.jpg");
    const frame = found.locator(".crop-box");
    const before = await found.locator(".cut").textContent();
    const box = await frame.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 - 40, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.waitForFunction((old) => document.querySelector(".cut").textContent !== old, before);
    await frame.focus();
    await page.keyboard.press("-");
    await page.waitForTimeout(400);
    await page.waitForFunction(() => document.querySelector(".crop").value === "box");
    // The box the page asked for (the cut it shows is the crop made within it).
    const asked = await page.evaluate(() => cards.find((card) => card.file.name === "wide.jpg").choice.box);
    const crop = [asked.x, asked.y, asked.width, asked.height].join(",");
    const bytes = await download(page, found.locator(".download"));
    assert.ok(bytes.equals(nativeDocument(wide, ["--crop", crop])), `--crop ${crop}: the documents differ`);
    await page.context().close();
  });

  await t.test("the photo module is fetched only for a HEIC picture", async () => {
    const heic = path.join(scratch, "photo.heic");
    execFileSync("heif-enc", ["-q", "80", photo, "-o", heic], { stdio: "ignore" });
    requests.clear();
    const page = await newPage();
    await page.setInputFiles("#files", [sample]);
    await waitConverted(page, "sample.png");
    assert.ok(!requests.has("/tavrel-photos.wasm"), "the photo module came before a photo did");
    await page.setInputFiles("#files", [heic]);
    const found = await waitConverted(page, "photo.heic");
    assert.strictEqual(requests.get("/tavrel-photos.wasm"), 1);
    assert.ok((await download(page, found.locator(".download"))).equals(nativeDocument(heic)));
    await page.context().close();
  });

  await t.test("a .pdb is read back as tavrel inspect and export do", async () => {
    const document = path.join(scratch, "harbour.pdb");
    execFileSync(native, ["convert", "-q", "-n", "Harbour at dusk", "-o", document, photo]);
    const png = path.join(scratch, "harbour.png");
    execFileSync(native, ["export", document, "-o", png]);
    const page = await newPage();
    await page.setInputFiles("#files", [document]);
    const found = card(page, "harbour.pdb");
    await found.locator(".summary dd").first().waitFor();
    assert.match(await found.locator(".summary").textContent(), /"Harbour at dusk"/);
    assert.ok((await download(page, found.locator(".picture-download"))).equals(fs.readFileSync(png)));
    assert.ok(await found.getByAltText(/The picture of "Harbour at dusk"/).isVisible());
    await page.context().close();
  });

  await t.test("once loaded, the page converts offline", async () => {
    const page = await newPage();
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await page.context().setOffline(true);
    await page.reload();
    await page.setInputFiles("#files", [sample]);
    const found = await waitConverted(page, "sample.png");
    assert.ok((await download(page, found.locator(".download"))).equals(nativeDocument(sample)));
    await page.context().close();
  });

  await t.test("the one-file page converts when opened from disk", async () => {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    await page.goto(`file://${path.join(site, "tavrel.html")}?epoch=${kEpoch}`);
    await page.setInputFiles("#files", [sample]);
    const found = await waitConverted(page, "sample.png");
    assert.ok((await download(page, found.locator(".download"))).equals(nativeDocument(sample)));
    await context.close();
  });

  await t.test("no task of the page's thread runs over 100 ms while a 24 MP JPEG converts", async () => {
    const big = path.join(scratch, "big.jpg");
    execFileSync("convert", ["-size", "6000x4000", "gradient:#3060c0-#f0d040", "-quality", "90", big]);
    const page = await newPage();
    await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: "longtask" });
    });
    await page.setInputFiles("#files", [big]);
    await waitConverted(page, "big.jpg");
    const long = await page.evaluate((limit) => window.longTasks.filter((d) => d > limit), kLongTaskMs);
    assert.deepStrictEqual(long, [], `long tasks: ${long.join(", ")} ms`);
    await page.context().close();
  });

  await t.test("screenshots: light, dark, phone", async () => {
    fs.mkdirSync(screenshots, { recursive: true });
    // Wider than the handheld's 8:7, so that the crop frame shows.
    const wide = path.join(scratch, "harbour.jpg");
    execFileSync("convert", [sample, "-resize", "1440x960!", wide]);
    for (const [name, options] of [
      ["light", { colorScheme: "light", viewport: { width: 1100, height: 900 } }],
      ["dark", { colorScheme: "dark", viewport: { width: 1100, height: 900 } }],
      ["phone", { colorScheme: "light", viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true }],
    ]) {
      const page = await newPage(`?epoch=${kEpoch}`, options);
      await page.setInputFiles("#files", [wide, damaged]);
      await waitConverted(page, "harbour.jpg");
      await waitConverted(page, "damaged.jpg");
      await page.waitForFunction(() => [...document.images].every((image) => image.hidden || image.complete));
      await page.screenshot({ path: path.join(screenshots, `${name}.png`), fullPage: true });
      await page.context().close();
    }
  });
});
