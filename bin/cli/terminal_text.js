'use strict';
// Lines for a person's terminal that carry texts from outside, file names
// above all: a name may hold control characters that move the cursor, erase a
// line or start a new one, and so hide a warning or fake one. Each is shown as
// "\xNN", one escape per byte of its UTF-8 form: the C0 controls but tab, DEL,
// and the C1 controls U+0080 to U+009F (two bytes each, "\xc2\x9b" for
// U+009B). Everything else is shown as it is.

const CONTROLS = /[\x00-\x08\x0a-\x1f\x7f-\x9f]/g;

const hex = (byte) => `\\x${byte.toString(16).padStart(2, '0')}`;

/** `text` with every control character but tab escaped. */
function shown(text) {
  return String(text).replace(CONTROLS, (c) => {
    const code = c.charCodeAt(0);
    return code < 0x80 ? hex(code) : `${hex(0xc2)}${hex(code)}`;
  });
}

module.exports = { shown };
