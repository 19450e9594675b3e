// SPDX-License-Identifier: MIT
// The page: reads the fields (or the address's ?db0=&dbmax=&format=), shows
// the tool's file or its message, draws the level and the routine's error
// and lists the thresholds of the dB marks. All numbers come from varnel.wasm.
"use strict";

const $ = (id) => document.getElementById(id);

// The plot's geometry in CSS pixels: one column of the band per pixel. The
// width is the canvas's shown width, the height fixed.
const PLOT = { left: 58, right: 14, levelTop: 14, levelHeight: 250, errorTop: 332, errorHeight: 120, height: 490 };
// The error axis, in 1/256 dB: wide enough for the routine's bound over every db0.
const ERROR_AXIS = 3;

const page = {
    varnel: null,
    plotted: "",         // the db0 and dbmax the plot and the table were drawn for
    unknownFormat: null, // a format name from the address that the tool does not know
    file: null,          // the bytes shown, for the download
};

function formatIndex() {
    return page.varnel.formats.findIndex((f) => f.name === $("format").value);
}

// The query that gives these fields, for the link and the address bar.
function choiceQuery() {
    const q = new URLSearchParams();
    q.set("db0", $("db0").value);
    q.set("dbmax", $("dbmax").value);
    q.set("format", page.unknownFormat ?? $("format").value);
    return "?" + q.toString();
}

function update() {
    const v = page.varnel;
    const fields = v.readFields($("db0").value, $("dbmax").value);
    const message = $("message");
    const query = choiceQuery();
    $("link").href = query;
    try {
        history.replaceState(null, "", query);
    } catch (e) {
        // Some browsers refuse to change the address of a file:// page; the link still holds the choice.
    }

    let text = "";
    if (fields.status !== 0) {
        message.textContent = fields.message;
        message.dataset.status = String(fields.status);
        message.title = "varnel ends with status " + fields.status;
    } else if (page.unknownFormat !== null) {
        message.textContent = v.unknownFormatMessage(page.unknownFormat);
        message.dataset.status = "9";
        message.title = "varnel ends with status 9";
    } else {
        message.textContent = "";
        message.dataset.status = "0";
        message.title = "";
    }
    // A refused choice shows its message alone, in place of the plot, the
    // table and the file, which would be empty.
    message.hidden = message.dataset.status === "0";
    page.file = null;
    if (message.dataset.status === "0") {
        const format = v.formats[formatIndex()];
        page.file = v.fileBytes(fields.db0, fields.dbmax, formatIndex());
        text = new TextDecoder().decode(page.file);
        $("file-name").textContent = format.file;
        $("results").hidden = false;
        if (page.plotted !== fields.db0 + " " + fields.dbmax) draw(fields.db0, fields.dbmax);
    }
    if (page.file === null) {
        $("results").hidden = true;
        clearPlot();
    }
    $("file").textContent = text;
    $("download").disabled = page.file === null;
    document.body.dataset.ready = "1";
}

function download() {
    if (page.file === null) return;
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob([page.file], { type: "text/plain" }));
    a.download = page.varnel.formats[formatIndex()].file;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// The horizontal position of x in the plot: log2(x) over 0..32.
function xPosition(x, width) {
    return PLOT.left + (Math.log2(Math.max(x, 1)) / 32) * width;
}

// The dB marks: every 10 dB the routine reaches from x = 1 to 2^32 - 1.
function marksFor(v) {
    const lowest = Math.ceil(v.level(1) / 256 / 10) * 10;
    const highest = Math.floor(v.level(0xffffffff) / 256 / 10) * 10;
    const marks = [];
    for (let db = lowest; db <= highest; db += 10) marks.push(db);
    return marks;
}

// A signed figure: a plus sign or a true minus sign, none for a whole 0.
function fmt(value, digits) {
    const s = value.toFixed(digits);
    if (Number(s) === 0 && digits === 0) return "0";
    return value >= 0 ? "+" + s : s.replace("-", "\u2212");
}

// Draws the level and the error for db0, marks dbmax^2 and fills the thresholds table.
// Writes an axis title turned upright along the left edge, centred at y.
function axisTitle(g, text, y) {
    g.save();
    g.translate(14, y);
    g.rotate(-Math.PI / 2);
    g.textAlign = "center";
    g.fillText(text, 0, 0);
    g.restore();
}

// Shows the canvas PLOT.height high (the page's style leaves its height to
// this) and gives it as many pixels as it shows (times the device's pixel
// ratio), so that its text keeps its size on a narrow screen instead of
// shrinking with the canvas; returns the shown width in CSS pixels.
function sizeCanvas(canvas) {
    const ratio = window.devicePixelRatio || 1;
    canvas.style.height = PLOT.height + "px";
    const shown = Math.max(Math.round(canvas.clientWidth) || 760, PLOT.left + PLOT.right + 100);
    canvas.width = Math.round(shown * ratio);
    canvas.height = Math.round(PLOT.height * ratio);
    canvas.getContext("2d").setTransform(ratio, 0, 0, ratio, 0, 0);
    return shown;
}

// Writes text at x, y, or where it is wider than room in two lines ending at
// y, split at the comma.
function fitText(g, text, x, y, room) {
    const comma = text.indexOf(", ");
    if (g.measureText(text).width <= room || comma < 0) {
        g.fillText(text, x, y);
        return;
    }
    g.fillText(text.slice(0, comma + 1), x, y - 14);
    g.fillText(text.slice(comma + 2), x, y);
}

function draw(db0, dbmax) {
    const v = page.varnel;
    v.useDb0(db0);
    page.plotted = db0 + " " + dbmax;
    const canvas = $("plot");
    const shown = sizeCanvas(canvas);
    const width = shown - PLOT.left - PLOT.right;
    canvas.dataset.columns = String(width);
    const cols = v.columns(width);
    const marks = marksFor(v);
    const top = v.level(0xffffffff) / 256, bottom = v.level(1) / 256;
    const levelY = (db) => PLOT.levelTop + ((top - db) / (top - bottom)) * PLOT.levelHeight;
    const errorY = (e) => PLOT.errorTop + ((ERROR_AXIS - e) / (2 * ERROR_AXIS)) * PLOT.errorHeight;

    const g = canvas.getContext("2d");
    g.clearRect(0, 0, shown, PLOT.height);
    g.font = "12px sans-serif";
    g.lineWidth = 1;

    // Frames, the x axis (powers of 2^8) and the marks of every 20 dB.
    g.strokeStyle = "#999";
    g.strokeRect(PLOT.left, PLOT.levelTop, width, PLOT.levelHeight);
    g.strokeRect(PLOT.left, PLOT.errorTop, width, PLOT.errorHeight);
    g.fillStyle = "#333";
    g.textAlign = "center";
    for (let k = 0; k <= 32; k += 8) {
        const px = PLOT.left + (k / 32) * width;
        g.fillText(k === 0 ? "x = 1" : "2^" + k, px, PLOT.errorTop + PLOT.errorHeight + 16);
        g.fillText(k === 0 ? "1" : "2^" + k, px, PLOT.levelTop + PLOT.levelHeight + 16);
    }
    g.setLineDash([3, 3]);
    for (const db of marks.filter((d) => d % 20 === 0)) {
        const px = xPosition(v.xOfLevel(db * 256), width);
        g.strokeStyle = db === 0 ? "#1565c0" : "#bbb";
        g.beginPath();
        g.moveTo(px, PLOT.levelTop);
        g.lineTo(px, PLOT.errorTop + PLOT.errorHeight);
        g.stroke();
        g.fillStyle = "#1565c0";
        g.fillText(fmt(db, 0) + " dB", px, PLOT.levelTop + PLOT.levelHeight + 30);
    }
    g.setLineDash([]);
    // x = dbmax^2, the top of interest.
    const dbmaxX = xPosition(dbmax * dbmax, width);
    const nearRight = dbmaxX > PLOT.left + width - 50;
    g.strokeStyle = "#2e7d32";
    g.beginPath();
    g.moveTo(dbmaxX, PLOT.levelTop);
    g.lineTo(dbmaxX, PLOT.levelTop + PLOT.levelHeight);
    g.stroke();
    g.fillStyle = "#2e7d32";
    g.textAlign = nearRight ? "right" : "left";
    g.fillText("dbmax\u00b2", dbmaxX + (nearRight ? -4 : 4), PLOT.levelTop + 14);

    // The level axis and the routine's level at each column.
    g.textAlign = "right";
    g.fillStyle = "#333";
    for (let db = Math.ceil(bottom / 20) * 20; db <= top; db += 20)
        g.fillText(fmt(db, 0), PLOT.left - 6, levelY(db) + 4);
    axisTitle(g, "varnel_level(x), dB", PLOT.levelTop + PLOT.levelHeight / 2);
    g.strokeStyle = "#1565c0";
    g.lineWidth = 1.5;
    g.beginPath();
    let started = false;
    for (let c = 0; c < width; c++) {
        if (!(cols.errorHigh[c] >= cols.errorLow[c])) continue; // no x in this column
        const px = PLOT.left + c + 0.5, py = levelY(cols.level[c] / 256);
        if (started) g.lineTo(px, py);
        else g.moveTo(px, py);
        started = true;
    }
    g.stroke();

    // The error band: per column from the lowest to the highest error of its x.
    g.lineWidth = 1;
    g.textAlign = "right";
    for (let e = -ERROR_AXIS; e <= ERROR_AXIS; e++) g.fillText(fmt(e, 0), PLOT.left - 6, errorY(e) + 4);
    g.strokeStyle = "#ccc";
    g.beginPath();
    g.moveTo(PLOT.left, errorY(0));
    g.lineTo(PLOT.left + width, errorY(0));
    g.stroke();
    axisTitle(g, "error, 1/256 dB", PLOT.errorTop + PLOT.errorHeight / 2);
    g.fillStyle = "#c62828";
    let low = Infinity, high = -Infinity;
    for (let c = 0; c < width; c++) {
        const lo = cols.errorLow[c], hi = cols.errorHigh[c];
        if (!(hi >= lo)) continue;
        low = Math.min(low, lo);
        high = Math.max(high, hi);
        const y0 = errorY(hi), y1 = errorY(lo);
        g.fillRect(PLOT.left + c, y0, 1, Math.max(y1 - y0, 1));
    }
    g.fillStyle = "#333";
    g.textAlign = "left";
    fitText(g, "varnel_level(x) \u2212 2560\u00b7log10(x/x0dB), lowest to highest over every x of a column",
        PLOT.left + 4, PLOT.errorTop - 8, width - 8);

    const bound = $("bound");
    bound.dataset.low = String(low);
    bound.dataset.high = String(high);
    bound.textContent = "Error of varnel_level against 10\u00b7log10(x/x0dB) for db0 " + db0 +
        ", over every x from 1 to 4294967295: " + fmt(low, 2) + " to " + fmt(high, 2) +
        " (1/256 dB), that is " + fmt(low / 256, 4) + " to " + fmt(high / 256, 4) +
        " dB. Each column of the band is exact: from the lowest to the highest error of every x in it.";

    // The thresholds of the marks.
    const rows = marks.map((db) => {
        const word = db * 256, x = v.xOfLevel(word);
        const exactX = Math.ceil(db0 * db0 * Math.pow(10, db / 10));
        const cells = [fmt(db, 0), String(word), String(x), Math.sqrt(x).toFixed(1),
            exactX > 0xffffffff ? "\u2014" : String(exactX)];
        const tr = document.createElement("tr");
        tr.dataset.word = String(word);
        for (const cell of cells) {
            const td = document.createElement("td");
            td.textContent = cell;
            tr.appendChild(td);
        }
        return tr;
    });
    $("thresholds").tBodies[0].replaceChildren(...rows);
}

// Clears the plot, the bound and the table while the fields give no file.
function clearPlot() {
    const canvas = $("plot");
    canvas.getContext("2d").clearRect(0, 0, canvas.width, canvas.height);
    delete canvas.dataset.columns;
    page.plotted = "";
    $("bound").textContent = "";
    delete $("bound").dataset.low;
    delete $("bound").dataset.high;
    $("thresholds").tBodies[0].replaceChildren();
}

async function start() {
    const bytes = Uint8Array.from(atob(VARNEL_WASM_BASE64), (c) => c.charCodeAt(0));
    page.varnel = await loadVarnel(bytes);
    const q = new URLSearchParams(location.search);
    if (q.has("db0")) $("db0").value = q.get("db0");
    if (q.has("dbmax")) $("dbmax").value = q.get("dbmax");
    if (q.has("format")) {
        const name = q.get("format");
        if (page.varnel.formats.some((f) => f.name === name)) $("format").value = name;
        else page.unknownFormat = name;
    }
    for (const id of ["db0", "dbmax"]) $(id).addEventListener("input", update);
    $("format").addEventListener("change", () => {
        page.unknownFormat = null;
        update();
    });
    $("download").addEventListener("click", download);
    // A new width (a phone turned, a window resized) redraws the plot at it.
    window.addEventListener("resize", () => {
        const canvas = $("plot");
        if (page.plotted === "" || Math.round(canvas.clientWidth) === Number(canvas.dataset.columns) +
            PLOT.left + PLOT.right) return;
        page.plotted = "";
        update();
    });
    update();
}

start().catch((e) => {
    $("message").textContent = "The page could not start: " + e;
    $("message").hidden = false;
    document.body.dataset.ready = "failed";
});
