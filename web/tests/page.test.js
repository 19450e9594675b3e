// SPDX-License-Identifier: MIT
// The page in headless Chromium, opened from file:// as a copy alone in a
// folder: its files, messages and downloads are the tool's, it asks for
// nothing from the network, and it draws the level, the error and the
// thresholds. Leaves a screenshot in the artefacts folder.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { pathToFileURL } = require("url");
const puppeteer = require("puppeteer-core");
const { loadVarnel } = require("../varnel_module.js");
const { built, runTool, toolFile, PAIRS, FIELD_CASES } = require("./support.js");

const FORMATS = [["avra", "log.txt"], ["gas", "varnel_tables.S"], ["c", "varnel_tables.c"]];

let browser, scratch, pageUrl;

test.before(async () => {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), "varnel-page-"));
    fs.mkdirSync(path.join(scratch, "alone"));
    fs.copyFileSync(built.page, path.join(scratch, "alone", "varnel.html"));
    pageUrl = pathToFileURL(path.join(scratch, "alone", "varnel.html")).href;
    browser = await puppeteer.launch({
        executablePath: "/usr/bin/chromium",
        headless: true,
        pipe: true, // no debugging port: the tests also run without any network
        userDataDir: path.join(scratch, "profile"),
        // As root Chromium's sandbox cannot start.
        args: [...(process.getuid() === 0 ? ["--no-sandbox"] : []), "--no-first-run", "--disable-gpu"],
    });
});

test.after(async () => {
    if (browser) await browser.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// Opens the page with a query; records every request and every script error.
async function openPage(query = "", options = {}) {
    const page = await browser.newPage();
    page.requests = [];
    page.errors = [];
    page.on("pageerror", (e) => page.errors.push(String(e)));
    page.on("console", (m) => m.type() === "error" && page.errors.push(m.text()));
    if (options.offline) {
        await page.setOfflineMode(true);
        await page.setRequestInterception(true);
        page.on("request", (r) => {
            page.requests.push(r.url());
            if (r.url().startsWith(pageUrl)) r.continue();
            else r.abort();
        });
    } else {
        page.on("request", (r) => page.requests.push(r.url()));
    }
    await goto(page, query);
    return page;
}

async function goto(page, query) {
    await page.goto(pageUrl + query);
    await page.waitForSelector("body[data-ready]");
    assert.equal(await page.$eval("body", (b) => b.dataset.ready), "1", "the page started");
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

async function setField(page, id, value) {
    await page.$eval("#" + id, (e, v) => {
        e.value = v;
        e.dispatchEvent(new Event("input"));
    }, value);
}

test("opened alone from file:// with the network off, it asks for nothing but itself", async () => {
    const page = await openPage("", { offline: true });
    assert.deepEqual(page.requests, [pageUrl], "the only request is the page's own file");
    assert.equal(fs.readdirSync(path.join(scratch, "alone")).length, 1);
    assert.equal(await text(page, "#file"), toolFile(1280, 65535, "avra", "log.txt").toString("latin1"));
    assert.deepEqual(page.errors, []);
    if (process.env.VARNEL_OFFLINE) {
        // The whole run is in a network namespace of its own, with no interface but loopback.
        assert.deepEqual(Object.keys(os.networkInterfaces()).filter((n) => n !== "lo"), []);
    }
    await page.close();
});

test("the file for each db0/dbmax pair and format, set from the address, is the tool's", async () => {
    const page = await openPage();
    for (const [db0, dbmax] of PAIRS) {
        for (const [format, name] of FORMATS) {
            await goto(page, `?db0=${db0}&dbmax=${dbmax}&format=${format}`);
            const why = `${format} ${db0} ${dbmax}`;
            assert.equal(await page.$eval("#db0", (e) => e.value), String(db0), why);
            assert.equal(await page.$eval("#format", (e) => e.value), format, why);
            assert.equal(await text(page, "#file-name"), name, why);
            assert.equal(await text(page, "#file"), toolFile(db0, dbmax, format, name).toString("latin1"), why);
            assert.equal(await text(page, "#message"), "", why);
        }
    }
    assert.deepEqual(page.errors, []);
    await page.close();
});

test("a field the tool refuses shows the tool's message, and no file", async () => {
    const page = await openPage();
    for (const [db0, dbmax, why] of FIELD_CASES) {
        await setField(page, "db0", db0);
        await setField(page, "dbmax", dbmax);
        const tool = runTool([db0, dbmax, "out.txt"]);
        const status = await page.$eval("#message", (e) => e.dataset.status);
        assert.equal(status, String(tool.status), why);
        if (tool.status === 0) {
            assert.equal(await text(page, "#message"), "", why);
            assert.equal(await text(page, "#file"), tool.file.toString("latin1"), why);
            assert.equal(await page.$eval("#download", (e) => e.disabled), false, why);
        } else {
            assert.equal(await text(page, "#message"), tool.lastLine, why);
            assert.equal(await text(page, "#file"), "", why);
            assert.equal(await page.$eval("#download", (e) => e.disabled), true, why);
            assert.equal(await text(page, "#thresholds tbody"), "", why);
        }
    }
    assert.deepEqual(page.errors, []);
    await page.close();
});

test("an unknown format in the address shows the tool's message until a format is chosen", async () => {
    const page = await openPage("?db0=1280&dbmax=65535&format=avr");
    const tool = runTool(["--format=avr", "1280", "65535", "out.txt"]);
    assert.equal(tool.status, 9);
    assert.equal(await text(page, "#message"), tool.lastLine);
    assert.equal(await text(page, "#file"), "");
    await page.select("#format", "gas");
    assert.equal(await text(page, "#message"), "");
    assert.equal(await text(page, "#file"), toolFile(1280, 65535, "gas", "t.S").toString("latin1"));
    await page.close();
});

test("typed fields give the tool's file, and the page's link gives the same choice back", async () => {
    const page = await openPage();
    for (const [id, value] of [["db0", "20000"], ["dbmax", "40000"]]) {
        await page.click("#" + id, { clickCount: 3 });
        await page.keyboard.press("Backspace");
        await page.keyboard.type(value);
    }
    await page.select("#format", "c");
    const expected = toolFile(20000, 40000, "c", "varnel_tables.c").toString("latin1");
    assert.equal(await text(page, "#file"), expected);
    const link = await page.$eval("#link", (a) => a.href);
    assert.equal(new URL(link).search, "?db0=20000&dbmax=40000&format=c");
    assert.equal(await page.evaluate(() => location.search), "?db0=20000&dbmax=40000&format=c", "the address");
    const again = await browser.newPage();
    await again.goto(link);
    await again.waitForSelector("body[data-ready]");
    assert.equal(await text(again, "#file"), expected);
    assert.equal(await again.$eval("#dbmax", (e) => e.value), "40000");
    await again.close();
    await page.close();
});

test("the download is the tool's file under the name doc/web.md gives its format", async () => {
    const page = await openPage("?db0=32768&dbmax=65535");
    for (const [format, name] of FORMATS) {
        const dir = fs.mkdtempSync(path.join(scratch, "download-"));
        const cdp = await page.createCDPSession();
        await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
        await page.select("#format", format);
        await page.click("#download");
        const file = path.join(dir, name);
        for (let i = 0; i < 100 && !(fs.existsSync(file) && fs.readdirSync(dir).length === 1); i++)
            await new Promise((r) => setTimeout(r, 50));
        assert.deepEqual(fs.readdirSync(dir), [name], format);
        assert.deepEqual(fs.readFileSync(file), toolFile(32768, 65535, format, name), format);
        await cdp.detach();
    }
    await page.close();
});

test("the plot, the bound and the thresholds are those of the chosen db0", async () => {
    const v = await loadVarnel(fs.readFileSync(built.wasm));
    const page = await openPage();
    await page.setViewport({ width: 900, height: 1200 });
    for (const [db0, dbmax] of [[20000, 40000], [1280, 65535]]) {
        await goto(page, `?db0=${db0}&dbmax=${dbmax}`);
        // The whole-range bound is the lowest and highest error of every column,
        // the columns being the plot's pixels.
        const width = await page.$eval("#plot", (c) => c.width - 58 - 14);
        v.useDb0(db0);
        const cols = v.columns(width);
        const low = Math.min(...cols.errorLow), high = Math.max(...cols.errorHigh);
        const bound = await page.$eval("#bound", (e) => [Number(e.dataset.low), Number(e.dataset.high)]);
        assert.deepEqual(bound, [low, high], "db0 " + db0);
        // The routine's error over every x and every db0 lies within -2.28..+2.43 (1/256 dB).
        assert.ok(low < 0 && low > -2.28 && high > 0 && high < 2.43, `db0 ${db0}: ${low}..${high}`);
        const shown = new RegExp(`db0 ${db0}, .*: \u2212${(-low).toFixed(2)} to \\+${high.toFixed(2)} `);
        assert.match(await text(page, "#bound"), shown);

        // Each threshold row: the least x whose level reaches the word. The
        // routine's error lies within -2.28..+2.43, so the exact level of x
        // lies above word - 2.43 and that of x - 1 below word + 2.28.
        const rows = await page.$$eval("#thresholds tbody tr", (trs) =>
            trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
        const lowest = Math.ceil(-20 * Math.log10(db0) / 10) * 10;
        assert.ok(rows.length >= 9, "rows for db0 " + db0);
        rows.forEach(([db, word, x], i) => {
            assert.equal(Number(db.replace("\u2212", "-")), lowest + 10 * i);
            assert.equal(Number(word), Number(db.replace("\u2212", "-")) * 256);
            const exact = (x) => 2560 * Math.log10(x / (db0 * db0));
            assert.ok(exact(Number(x)) > Number(word) - 2.43, `db0 ${db0} ${db} dB: x ${x} is at ${exact(Number(x))}`);
            assert.ok(exact(Number(x) - 1) < Number(word) + 2.28,
                `db0 ${db0} ${db} dB: x ${x} - 1 is at ${exact(Number(x) - 1)}`);
        });

        // The error band is drawn: red columns across the lower panel.
        const red = await page.$eval("#plot", (c) => {
            const d = c.getContext("2d").getImageData(58, 332, c.width - 72, 120).data;
            const columns = new Set();
            for (let i = 0; i < d.length; i += 4)
                if (d[i] > 150 && d[i + 1] < 80 && d[i + 2] < 80) columns.add((i / 4) % (c.width - 72));
            return columns.size;
        });
        assert.ok(red > width / 2, "band columns drawn: " + red);
    }
    fs.mkdirSync(built.artefacts, { recursive: true });
    await page.screenshot({ path: path.join(built.artefacts, "varnel-page.png"), fullPage: false });
    assert.deepEqual(page.errors, []);
    await page.close();
});
