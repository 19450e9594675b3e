// SPDX-License-Identifier: MIT
// What the page's tests share: the built files they check (named by
// scripts/web in the environment), the tool run as a user runs it, and the
// cases the page is held to.
"use strict";
const { spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

function required(name) {
    const value = process.env[name];
    if (!value) throw new Error(name + " is not set: run the page's tests with scripts/web");
    return value;
}

const built = {
    tool: required("VARNEL_TOOL"),           // build/web-test/varnel
    page: required("VARNEL_PAGE"),           // build/web/varnel.html
    wasm: required("VARNEL_WASM"),           // build/web/varnel.wasm
    everyDb0: required("VARNEL_EVERY_DB0"),  // build/web-test/web/every_db0
    levelSweep: required("VARNEL_LEVEL_SWEEP"), // build/web-test/bench/level_sweep, from bench/level_sweep.cpp
    artefacts: required("VARNEL_ARTEFACTS"), // build/web/test
};

// Runs the tool in a fresh folder with these arguments; returns its status,
// the last line of its console text and the file it wrote (null if none).
function runTool(args) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "varnel-web-"));
    try {
        const r = spawnSync(built.tool, args, { cwd: dir, encoding: "latin1" });
        if (r.error) throw r.error;
        const lines = r.stdout.split("\n").filter((l) => l !== "");
        const written = fs.readdirSync(dir);
        const file = written.length === 1 ? fs.readFileSync(path.join(dir, written[0])) : null;
        return { status: r.status, lastLine: lines[lines.length - 1], file, written };
    } finally {
        fs.rmSync(dir, { recursive: true, force: true });
    }
}

// The tool's file for db0, dbmax and a format name, at the path the page names.
function toolFile(db0, dbmax, format, name) {
    const r = runTool(["--format=" + format, String(db0), String(dbmax), name]);
    if (r.status !== 0 || r.file === null)
        throw new Error(`varnel --format=${format} ${db0} ${dbmax} ended with ${r.status}`);
    return r.file;
}

// db0/dbmax pairs: the ends of the range in every order, equal and neighbouring
// values (the figures +0.00 and -0.00), and values from across the range.
const PAIRS = [
    [1280, 65535], [65535, 1280], [1280, 1280], [65535, 65535], [65535, 65534],
    [1281, 1280], [20000, 40000], [32768, 65535], [4096, 4095], [12345, 54321],
    [40000, 20000], [50000, 50001],
];

// Field texts and why each is there; the tool says what each gives.
const FIELD_CASES = [
    ["1280xyz", "65535", "digits then text: the digits count"],
    [" 1280", "+65535", "leading blank, plus sign"],
    ["\t1280.9", "65535abc", "tab, a fraction that is not read"],
    ["abc", "65535", "db0 without a number"],
    ["", "65535", "db0 empty"],
    ["   ", "65535", "db0 blanks only"],
    ["-", "65535", "a lone sign"],
    ["0x500", "65535", "hexadecimal reads as 0"],
    ["1279", "65535", "db0 below the range"],
    ["65536", "65535", "db0 above the range"],
    ["-1280", "65535", "a negative db0"],
    ["99999999999999999999", "65535", "digits past any integer: out of range, no wrap"],
    ["abc", "abc", "both refused: db0 is named first"],
    ["1280", "", "dbmax empty"],
    ["1280", "xyz", "dbmax without a number"],
    ["1280", "1279", "dbmax below the range"],
    ["1280", "4294968576", "dbmax that would wrap to 1280 on 32 bits"],
    ["65535", "1280", "dbmax below db0 is accepted"],
];

module.exports = { built, runTool, toolFile, PAIRS, FIELD_CASES };
