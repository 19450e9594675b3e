// SPDX-License-Identifier: MIT
// Loads varnel.wasm (the tool's writer, level reader and C routine) and gives
// its functions JavaScript values: strings in, strings and numbers out. The
// page inlines this file; the tests under node load it with require().
"use strict";

// The formats in the order write_file numbers them, with the file name the
// README gives each (log.txt is the tool's default path).
const VARNEL_FORMATS = [
    { name: "avra", file: "log.txt" },
    { name: "gas", file: "varnel_tables.S" },
    { name: "c", file: "varnel_tables.c" },
];

// Resolves to the module's functions, given the bytes of varnel.wasm.
async function loadVarnel(wasmBytes) {
    // The C library asks for three WASI calls (close, seek, write on a file
    // descriptor) that the memory streams used here never reach; each answers
    // ENOSYS.
    const enosys = () => 52;
    const imports = { wasi_snapshot_preview1: { fd_close: enosys, fd_seek: enosys, fd_write: enosys } };
    const { instance } = await WebAssembly.instantiate(wasmBytes, imports);
    const w = instance.exports;
    w._initialize();

    const bytesAt = (address, length) => new Uint8Array(w.memory.buffer, address, length);
    const cString = (address) => {
        const all = new Uint8Array(w.memory.buffer);
        let end = address;
        while (all[end] !== 0) end++;
        return new TextDecoder().decode(all.subarray(address, end));
    };
    const setField = (field, text) => {
        const bytes = new TextEncoder().encode(text);
        const at = w.field_text(field, bytes.length);
        if (at === 0) throw new Error("varnel: out of memory for a field");
        const room = bytesAt(at, bytes.length + 1);
        room.set(bytes);
        room[bytes.length] = 0;
    };

    return {
        formats: VARNEL_FORMATS,

        // Reads the two fields as the tool reads db0 and dbmax: the tool's
        // status (0, or 2 to 5), its message for that status without the line
        // end, and the values when both are accepted.
        readFields(db0Text, dbmaxText) {
            setField(0, db0Text);
            setField(1, dbmaxText);
            const status = w.read_fields();
            const message = cString(w.status_message(status)).replace(/\n$/, "");
            return status === 0 ? { status, message, db0: w.db0(), dbmax: w.dbmax() } : { status, message };
        },

        // The tool's message for a format name it does not know.
        unknownFormatMessage(name) {
            return cString(w.unknown_format_start()) + name + cString(w.quoted_end()).replace(/\n$/, "");
        },

        // The bytes of the file the tool writes for db0, dbmax and a format
        // index, as a copy; null for values the tool refuses.
        fileBytes(db0, dbmax, format) {
            const length = w.write_file(db0, dbmax, format);
            return length < 0 ? null : bytesAt(w.file_bytes(), length).slice();
        },

        // Selects the tables of db0 for the functions below.
        useDb0(db0) {
            w.use_db0(db0);
        },

        // varnel_level(x) and varnel_x_of_level(level), in 1/256 dB.
        level: (x) => w.level(x >>> 0),
        xOfLevel: (level) => w.x_of_level(level) >>> 0,
        // The exact level of x, 2560 * log10(x / db0^2).
        exactLevel: (x) => w.exact_level(x >>> 0),

        // The plot's columns on a logarithmic scale of x from 1 to 2^32 - 1:
        // each column's first x (the next column's first x less one is its
        // last), the routine's level there and the exact lowest and highest
        // error over every x in it (Infinity and -Infinity when it holds no x).
        columns(count) {
            const n = w.fill_columns(count);
            const copy = (Type, address, length) => new Type(w.memory.buffer, address, length).slice();
            return {
                firstX: copy(Uint32Array, w.column_first_x(), n),
                level: copy(Int32Array, w.column_level(), n),
                errorLow: copy(Float64Array, w.column_error_low(), n),
                errorHigh: copy(Float64Array, w.column_error_high(), n),
            };
        },
    };
}

if (typeof module !== "undefined") module.exports = { loadVarnel, VARNEL_FORMATS };
