'use strict';
// A compressed tar archive of plain files, written and read in memory: the
// third-party C sources travel in the package as one such file (brotli, whose
// large window finds the repeats across the grammars' generated tables that
// gzip's 32 KiB cannot) and are unpacked only when a binary is built from them;
// npm's own tarballs are gzip. Only what that needs: regular
// files, paths of at most 100 bytes, no links, no owners, no times.
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const BLOCK = 512;

/** @param {{name: string, data: Buffer}[]} files  @returns {Buffer} the tar archive, uncompressed */
function packTar(files) {
  const parts = [];
  for (const { name, data } of files) {
    parts.push(header(name, data.length), data, Buffer.alloc(padding(data.length)));
  }
  parts.push(Buffer.alloc(2 * BLOCK)); // two zero blocks end the archive
  return Buffer.concat(parts);
}

/** @param {{name: string, data: Buffer}[]} files  @returns {Buffer} the .tar.gz */
function packTarGz(files) {
  return zlib.gzipSync(packTar(files), { level: 9 });
}

// Quality 9 with a 256 MiB window: within a tenth of the best brotli does on
// the grammars' sources, in seconds rather than minutes.
const BROTLI_WINDOW_BITS = 28;

/** @param {{name: string, data: Buffer}[]} files  @returns {Buffer} the .tar.br */
function packTarBr(files) {
  const tar = packTar(files);
  const { constants: c } = zlib;
  return zlib.brotliCompressSync(tar, {
    params: {
      [c.BROTLI_PARAM_QUALITY]: 9,
      [c.BROTLI_PARAM_LARGE_WINDOW]: 1,
      [c.BROTLI_PARAM_LGWIN]: BROTLI_WINDOW_BITS,
      [c.BROTLI_PARAM_SIZE_HINT]: tar.length,
    },
  });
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
  return readTar(zlib.gunzipSync(buffer));
}

/** The files of a .tar.br made by packTarBr: [{name, data}]. */
function readTarBr(buffer) {
  return readTar(zlib.brotliDecompressSync(buffer, { params: { [zlib.constants.BROTLI_DECODER_PARAM_LARGE_WINDOW]: 1 } }));
}

function readTar(tar) {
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

/** Writes the files of a .tar.br below `dir`. */
function unpackTarBr(buffer, dir) {
  for (const { name, data } of readTarBr(buffer)) {
    const file = path.join(dir, ...name.split('/'));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, data);
  }
}

module.exports = { packTarGz, readTarGz, packTarBr, readTarBr, unpackTarBr };
