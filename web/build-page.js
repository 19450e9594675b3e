// SPDX-License-Identifier: MIT
// Writes the one-file page: web/page.html with varnel.wasm (as base64), the
// module loader and the page's script inlined, so that it needs no other file.
//   node web/build-page.js VARNEL_WASM VERSION OUT_HTML
"use strict";
const fs = require("fs");
const path = require("path");

const [wasmPath, version, outPath] = process.argv.slice(2);
if (!outPath) {
    console.error("usage: node web/build-page.js VARNEL_WASM VERSION OUT_HTML");
    process.exit(2);
}
const here = __dirname;
const read = (name) => fs.readFileSync(path.join(here, name), "utf8");
const pieces = {
    VERSION: version,
    WASM_BASE64: fs.readFileSync(wasmPath).toString("base64"),
    MODULE_JS: read("varnel_module.js"),
    PAGE_JS: read("page.js"),
};
let html = read("page.html");
for (const [name, text] of Object.entries(pieces)) {
    const marker = "@" + name + "@";
    if (!html.includes(marker)) throw new Error("web/page.html has no " + marker);
    html = html.split(marker).join(text);
}
if (/@[A-Z_0-9]+@/.test(html)) throw new Error("web/page.html keeps a marker: " + html.match(/@[A-Z_0-9]+@/)[0]);
if (/<\/script/i.test(pieces.MODULE_JS + pieces.PAGE_JS)) throw new Error("a script holds </script");
fs.writeFileSync(outPath, html);
