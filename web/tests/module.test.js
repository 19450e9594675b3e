// SPDX-License-Identifier: MIT
// varnel.wasm under node, through the page's own loader: its files equal the
// tool's for every db0, its reading of the fields is the tool's, and its
// error band holds the error of every x.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { spawn, execFile } = require("child_process");
const fs = require("fs");
const { loadVarnel } = require("../varnel_module.js");
const { built, runTool, toolFile, FIELD_CASES } = require("./support.js");

const loaded = loadVarnel(fs.readFileSync(built.wasm));

// Reads the every_db0 stream ("DB0 LENGTH\n" then the bytes, for each db0) and
// calls check(db0, bytes) for each file.
function eachToolFile(format, dbmax, check) {
    return new Promise((resolve, reject) => {
        const child = spawn(built.everyDb0, [format, String(dbmax)], { stdio: ["ignore", "pipe", "inherit"] });
        let pending = Buffer.alloc(0);
        let count = 0;
        child.stdout.on("data", (chunk) => {
            pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
            for (;;) {
                const eol = pending.indexOf(10);
                if (eol < 0) return;
                const [db0, length] = pending.subarray(0, eol).toString().split(" ").map(Number);
                if (pending.length < eol + 1 + length) return;
                check(db0, pending.subarray(eol + 1, eol + 1 + length));
                pending = pending.subarray(eol + 1 + length);
                count++;
            }
        });
        child.on("error", reject);
        child.on("close", (status) =>
            status === 0 ? resolve(count) : reject(new Error("every_db0 ended with " + status)));
    });
}

// One dbmax for each format, so that the comment figures vary too.
for (const [format, dbmax] of [["avra", 65535], ["gas", 1280], ["c", 33000]]) {
    test("every db0 in " + format + " with dbmax " + dbmax + ": the file is the tool's", async () => {
        const v = await loaded;
        const index = v.formats.findIndex((f) => f.name === format);
        const differing = [], notTheTool = [];
        const count = await eachToolFile(format, dbmax, (db0, expected) => {
            // every_db0 is held to the tool itself at the ends and in between.
            if ((db0 === 1280 || db0 === 65535 || db0 % 9973 === 0) &&
                !expected.equals(toolFile(db0, dbmax, format, "tables")))
                notTheTool.push(db0);
            const got = v.fileBytes(db0, dbmax, index);
            if (got === null || !expected.equals(got)) differing.push(db0);
        });
        assert.equal(count, 65535 - 1280 + 1);
        assert.deepEqual(notTheTool, [], "every_db0 does not write the tool's file");
        assert.deepEqual(differing.slice(0, 10), [], differing.length + " files differ");
    });
}

test("the fields are read as the tool reads db0 and dbmax", async () => {
    const v = await loaded;
    for (const [db0, dbmax, why] of FIELD_CASES) {
        const tool = runTool([db0, dbmax, "out.txt"]);
        const page = v.readFields(db0, dbmax);
        assert.equal(page.status, tool.status, why);
        if (tool.status === 0) {
            assert.equal(page.message, "", why);
            assert.deepEqual(Buffer.from(v.fileBytes(page.db0, page.dbmax, 0)), tool.file, why);
        } else {
            assert.equal(page.message, tool.lastLine, why);
        }
    }
});

test("values the tool refuses and a format it does not have give no file", async () => {
    const v = await loaded;
    for (const [db0, dbmax, format] of [[1279, 65535, 0], [1280, 65536, 0], [1280, 65535, 3], [1280, 65535, -1]])
        assert.equal(v.fileBytes(db0, dbmax, format), null, [db0, dbmax, format].join(" "));
});

// The band of each column, from every x of it: the exact level in double
// precision here, the routine's level from the module.
function bruteBand(v, db0, first, last) {
    const x0 = db0 * db0;
    let low = Infinity, high = -Infinity;
    for (let x = first; x <= last; x++) {
        const e = v.level(x) - 2560 * Math.log10(x / x0);
        if (e < low) low = e;
        if (e > high) high = e;
    }
    return [low, high];
}

test("the error band of a column holds the lowest and highest error of every x in it", async () => {
    const v = await loaded;
    const width = 688;
    for (const db0 of [1280, 23170, 65535]) {
        v.useDb0(db0);
        const cols = v.columns(width);
        assert.equal(cols.firstX[0], 1);
        // Every column up to 2^22 (those of fewer x); for db0 1280 the widest
        // column too, the last, of about 10^8 x.
        const checked = [];
        for (let c = 0; c < width; c++) {
            const last = c + 1 < width ? cols.firstX[c + 1] - 1 : 0xffffffff;
            if (cols.firstX[c] > last) {
                assert.equal(cols.errorLow[c], Infinity, "empty column " + c);
                continue;
            }
            if (last >= 1 << 22 && !(c === width - 1 && db0 === 1280)) continue;
            const [low, high] = bruteBand(v, db0, cols.firstX[c], last);
            // The exact level is computed in the module as 2560 * log10(x / x0dB) too;
            // the two evaluations may differ in the last bits.
            const where = `db0 ${db0} column ${c}`;
            assert.ok(Math.abs(cols.errorLow[c] - low) < 1e-9, `${where}: low ${cols.errorLow[c]} vs ${low}`);
            assert.ok(Math.abs(cols.errorHigh[c] - high) < 1e-9, `${where}: high ${cols.errorHigh[c]} vs ${high}`);
            checked.push(c);
        }
        assert.ok(checked.length > width / 2, "columns checked for db0 " + db0 + ": " + checked.length);
    }
});

test("the bound over every x is that of the sweep of every x, for db0 1280", async () => {
    // level_sweep evaluates the routine and the exact level at each of the 2^32 - 1 x.
    const out = await new Promise((resolve, reject) =>
        execFile(built.levelSweep, ["1280"], (e, stdout) => (e ? reject(e) : resolve(stdout))));
    const row = out.match(/^\s*1280\s+(-?[0-9.]+)\s+([0-9]+)\s+(-?[0-9.]+)\s+([0-9]+)\s/m);
    assert.ok(row, "no row for db0 1280 in:\n" + out);
    const [low, xLow, high, xHigh] = row.slice(1).map(Number);
    const v = await loaded;
    v.useDb0(1280);
    const cols = v.columns(688);
    assert.ok(Math.abs(Math.min(...cols.errorLow) - low) < 5e-5, Math.min(...cols.errorLow) + " vs " + low);
    assert.ok(Math.abs(Math.max(...cols.errorHigh) - high) < 5e-5, Math.max(...cols.errorHigh) + " vs " + high);
    // The columns that hold the sweep's extremes reach them.
    const columnOf = (x) => {
        let c = 0;
        while (c + 1 < cols.firstX.length && cols.firstX[c + 1] <= x) c++;
        return c;
    };
    const error = (x) => v.level(x) - 2560 * Math.log10(x / (1280 * 1280));
    assert.ok(Math.abs(cols.errorLow[columnOf(xLow)] - error(xLow)) < 1e-9, "column of x " + xLow);
    assert.ok(Math.abs(cols.errorHigh[columnOf(xHigh)] - error(xHigh)) < 1e-9, "column of x " + xHigh);
});
