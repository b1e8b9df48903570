'use strict';
// A gzip-compressed tar archive of plain files, written and read in memory:
// the third-party C sources travel in the package as one such file and are
// unpacked only when a binary is built from them. Only what that needs: regular
// files, paths of at most 100 bytes, no links, no owners, no times.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const BLOCK = 512;

/** @param {{name: string, data: Buffer}[]} files  @returns {Buffer} the .tar.gz */
function packTarGz(files) {
  const parts = [];
  for (const { name, data } of files) {
    parts.push(header(name, data.length), data, Buffer.alloc(padding(data.length)));
  }
  parts.push(Buffer.alloc(2 * BLOCK)); // two zero blocks end the archive
  return zlib.gzipSync(Buffer.concat(parts), { level: 9 });
}

function header(name, size) {
  const nameBytes = Buffer.from(name, 'utf8');
  if (nameBytes.length > 100 || name.startsWith('/') || name.split('/').includes('..')) {
    throw new Error(`cannot archive the path ${name}`);
  }
  const h = Buffer.alloc(BLOCK);
  nameBytes.copy(h, 0);
  h.write('0000644\0', 100, 'ascii'); // mode
  h.write('0000000\0', 108, 'ascii'); // owner
  h.write('0000000\0', 116, 'ascii'); // group
  h.write(`${size.toString(8).padStart(11, '0')}\0`, 124, 'ascii');
  h.write('00000000000\0', 136, 'ascii'); // modification time: none, so the archive is reproducible
  h.write('        ', 148, 'ascii'); // the checksum counts itself as spaces
  h.write('0', 156, 'ascii'); // a regular file
  h.write('ustar\0' + '00', 257, 'ascii');
  let sum = 0;
  for (const byte of h) sum += byte;
  h.write(`${sum.toString(8).padStart(6, '0')}\0 `, 148, 'ascii');
  return h;
}

function padding(size) {
  return (BLOCK - (size % BLOCK)) % BLOCK;
}

/** The files of a .tar.gz made by packTarGz: [{name, data}]. */
function readTarGz(buffer) {
  const tar = zlib.gunzipSync(buffer);
  const files = [];
  let at = 0;
  while (at + BLOCK <= tar.length && tar[at] !== 0) {
    const h = tar.subarray(at, at + BLOCK);
    const name = h.toString('utf8', 0, 100).replace(/\0.*$/s, '');
    const size = parseInt(h.toString('ascii', 124, 136).replace(/\0.*$/s, '').trim(), 8);
    const type = String.fromCharCode(h[156]);
    if (!Number.isSafeInteger(size) || at + BLOCK + size > tar.length) throw new Error('the archive is damaged');
    if ((type === '0' || type === '\0') && name !== '') {
      if (name.startsWith('/') || name.split('/').includes('..')) throw new Error(`the archive holds the path ${name}`);
      files.push({ name, data: tar.subarray(at + BLOCK, at + BLOCK + size) });
    }
    at += BLOCK + size + padding(size);
  }
  return files;
}

/** Writes the files of a .tar.gz below `dir`. */
function unpackTarGz(buffer, dir) {
  for (const { name, data } of readTarGz(buffer)) {
    const file = path.join(dir, ...name.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, data);
  }
}

module.exports = { packTarGz, readTarGz, unpackTarGz };
