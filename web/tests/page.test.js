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

// Whether an element is laid out on the screen (hidden elements and those
// inside hidden ones have no box).
const isShown = (page, selector) => page.$eval(selector, (e) => e.getClientRects().length > 0);

// The parts of the page that show a result: all shown with a file, none with a message.
const RESULTS = ["#plot", "#bound", "#thresholds", "#file-name", "#file"];

async function expectResultsShown(page, shown, why) {
    assert.equal(await isShown(page, "#message"), !shown, why + ": the message box");
    for (const selector of RESULTS) assert.equal(await isShown(page, selector), shown, why + ": " + selector);
}

// The number of columns of the error band drawn in red.
function redColumns(page) {
    return page.$eval("#plot", (c) => {
        const width = Number(c.dataset.columns);
        const d = c.getContext("2d").getImageData(58, 332, width, 120).data;
        const columns = new Set();
        for (let i = 0; i < d.length; i += 4)
            if (d[i] > 150 && d[i + 1] < 80 && d[i + 2] < 80) columns.add((i / 4) % width);
        return columns.size;
    });
}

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
        await expectResultsShown(page, tool.status === 0, why);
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

// The link and the address keep the unknown name, so that they give back
// what the page shows (the tool's refusal), not a file of another format.
test("an unknown format in the address shows the tool's message until a format is chosen", async () => {
    const query = "?db0=1280&dbmax=65535&format=avr";
    const page = await openPage(query);
    const tool = runTool(["--format=avr", "1280", "65535", "out.txt"]);
    assert.equal(tool.status, 9);
    assert.equal(await text(page, "#message"), tool.lastLine);
    assert.equal(await page.$eval("#message", (e) => e.dataset.status), "9");
    assert.equal(await text(page, "#file"), "");
    await expectResultsShown(page, false, "format avr");
    const link = await page.$eval("#link", (a) => a.href);
    assert.equal(new URL(link).search, query, "the link keeps the unknown format");
    assert.equal(await page.evaluate(() => location.search), query, "the address keeps it");
    const again = await browser.newPage();
    await again.goto(link);
    await again.waitForSelector("body[data-ready]");
    assert.equal(await text(again, "#message"), tool.lastLine, "the link opens the same refusal");
    await again.close();

    await page.select("#format", "gas");
    assert.equal(await text(page, "#message"), "");
    assert.equal(await text(page, "#file"), toolFile(1280, 65535, "gas", "t.S").toString("latin1"));
    await expectResultsShown(page, true, "format gas chosen");
    assert.equal(new URL(await page.$eval("#link", (a) => a.href)).search, "?db0=1280&dbmax=65535&format=gas");
    await page.close();
});

// Fields that give a file, then one the tool refuses, then the first ones
// again: the plot, the bound and the table come back for them.
test("a field made invalid and then valid again shows the plot and the table again", async () => {
    const page = await openPage("?db0=20000&dbmax=40000");
    const state = async () => ({
        bound: await text(page, "#bound"),
        rows: await page.$$eval("#thresholds tbody tr", (trs) => trs.map((tr) => tr.textContent)),
        file: await text(page, "#file"),
    });
    const first = await state();
    assert.ok(first.rows.length >= 9 && first.bound !== "", "drawn at the start");
    const steps = [
        ["db0", "abc", "db0 refused"],
        ["db0", "20000", "db0 as before"],
        ["dbmax", "", "dbmax refused"],
        ["dbmax", "40000", "dbmax as before"],
        ["db0", "1279", "db0 out of range"],
        ["db0", "20000xyz", "db0 that reads as before"],
    ];
    for (const [id, value, why] of steps) {
        await setField(page, id, value);
        const refused = (await page.$eval("#message", (e) => e.dataset.status)) !== "0";
        await expectResultsShown(page, !refused, why);
        if (refused) continue;
        assert.deepEqual(await state(), first, why);
        const width = await page.$eval("#plot", (c) => Number(c.dataset.columns));
        assert.ok((await redColumns(page)) > width / 2, why + ": the error band is drawn");
    }
    assert.deepEqual(page.errors, []);
    await page.close();
});

// The window made narrower (a window resized, a phone turned): the plot is
// drawn again at its new width, one column of the band per pixel.
test("a new window width draws the plot again at that width", async () => {
    const page = await openPage("?db0=20000&dbmax=40000");
    // The plot drawn at the width it is shown at: that width less the margins.
    const drawnAt = (narrower) => page.waitForFunction((below) => {
        const c = document.getElementById("plot");
        return c.clientWidth < below && c.dataset.columns === String(c.clientWidth - 72) && c.dataset.columns;
    }, {}, narrower);
    await page.setViewport({ width: 900, height: 1000 });
    const wide = Number(await (await drawnAt(900)).jsonValue());
    await page.setViewport({ width: 600, height: 1000 });
    const width = Number(await (await drawnAt(600)).jsonValue());
    assert.ok(width < wide, `${width} columns at 600 px, ${wide} at 900`);
    assert.ok((await redColumns(page)) > width / 2, "the error band is drawn at " + width);
    assert.deepEqual(page.errors, []);
    await page.close();
});

// The page in a frame 390 pixels wide, as on a phone (headless Chromium
// widens a narrower window to 500): nothing runs past the right edge but
// inside a box that scrolls, the plot is drawn at its shown size (so its text
// keeps its size), and a refused field shows its message alone.
test("at a phone's width the page fits, the plot keeps its text size and the message stands alone", async () => {
    const wrapper = path.join(scratch, "phone.html");
    for (const [query, why, shot] of [["?db0=1280&dbmax=65535", "a file", "varnel-page-phone.png"],
        ["?db0=1279&dbmax=65535", "a refused db0", "varnel-page-phone-error.png"]]) {
        fs.writeFileSync(wrapper, `<!DOCTYPE html><html><body style="margin:0">` +
            `<iframe src="${pageUrl + query}" width="390" height="1700" style="border:0"></iframe></body></html>`);
        const page = await browser.newPage();
        page.errors = [];
        page.on("pageerror", (e) => page.errors.push(String(e)));
        await page.setViewport({ width: 390, height: 1700 });
        await page.goto(pathToFileURL(wrapper).href);
        const frame = await (await page.$("iframe")).contentFrame();
        await frame.waitForSelector("body[data-ready]");
        assert.equal(await frame.evaluate(() => innerWidth), 390, why);
        // No part of the page reaches past the frame's right edge, but inside a scrolling box.
        const overflow = await frame.evaluate(() => {
            const out = [];
            const right = document.documentElement.clientWidth;
            if (document.documentElement.scrollWidth > right) out.push("the page scrolls sideways");
            for (const e of document.querySelectorAll("body *")) {
                const box = e.getBoundingClientRect();
                if (box.width === 0 || box.right <= right + 0.5) continue;
                let scroller = e.parentElement;
                while (scroller && !["auto", "scroll"].includes(getComputedStyle(scroller).overflowX))
                    scroller = scroller.parentElement;
                if (!scroller || scroller.getBoundingClientRect().right > right + 0.5)
                    out.push(e.tagName + (e.id ? "#" + e.id : "") + " ends at " + box.right);
            }
            return out;
        });
        assert.deepEqual(overflow, [], why);
        const frameShown = (selector) => frame.$eval(selector, (e) => e.getClientRects().length > 0);
        if (why === "a file") {
            const plot = await frame.$eval("#plot", (c) => ({
                pixels: c.width / devicePixelRatio, shown: c.clientWidth, columns: Number(c.dataset.columns),
            }));
            assert.ok(plot.shown < 390, "the plot is as wide as the frame allows: " + plot.shown);
            assert.ok(Math.abs(plot.pixels - plot.shown) <= 1, `drawn at ${plot.pixels} px, shown at ${plot.shown}`);
            assert.equal(plot.columns, plot.shown - 58 - 14, "one column of the band per pixel");
            // The table has its rows: nine marks or more, five cells each.
            const cells = await frame.$$eval("#thresholds td", (tds) => tds.length);
            assert.ok(cells >= 45, "threshold cells: " + cells);
            assert.equal(await frameShown("#message"), false, why);
        } else {
            assert.equal(await frame.$eval("#message", (e) => e.dataset.status), "3", why);
            assert.equal(await frameShown("#message"), true, why);
            for (const selector of RESULTS) assert.equal(await frameShown(selector), false, why + ": " + selector);
        }
        fs.mkdirSync(built.artefacts, { recursive: true });
        const height = await frame.evaluate(() => document.documentElement.scrollHeight);
        await page.screenshot({ path: path.join(built.artefacts, shot), clip: { x: 0, y: 0, width: 390, height } });
        assert.deepEqual(page.errors, []);
        await page.close();
    }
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

// The download is awaited by the browser's own event; the time limit only
// keeps a download that never comes from holding the run up for good.
test("the download is the tool's file under the name doc/web.md gives its format", { timeout: 300000 }, async () => {
    const page = await openPage("?db0=32768&dbmax=65535");
    for (const [format, name] of FORMATS) {
        const dir = fs.mkdtempSync(path.join(scratch, "download-"));
        const cdp = await page.createCDPSession();
        await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir, eventsEnabled: true });
        // The browser says when the download has ended, and how.
        const ended = new Promise((resolve) =>
            cdp.on("Browser.downloadProgress", (e) => e.state !== "inProgress" && resolve(e.state)));
        await page.select("#format", format);
        await page.click("#download");
        assert.equal(await ended, "completed", format);
        const file = path.join(dir, name);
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
        const width = await page.$eval("#plot", (c) => Number(c.dataset.columns));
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
        const red = await redColumns(page);
        assert.ok(red > width / 2, "band columns drawn: " + red);
    }
    fs.mkdirSync(built.artefacts, { recursive: true });
    await page.screenshot({ path: path.join(built.artefacts, "varnel-page.png"), fullPage: false });
    // The same page with a field the tool refuses: the message in place of the rest.
    await setField(page, "dbmax", "65536");
    await expectResultsShown(page, false, "dbmax refused");
    await page.screenshot({ path: path.join(built.artefacts, "varnel-page-error.png"), fullPage: false });
    assert.deepEqual(page.errors, []);
    await page.close();
});
