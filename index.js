'use strict';
// The CommonJS entry: loads the native addon (lib/addon.js says from where) and
// exports its single class, Analyser.
const { loadAddon } = require('./lib/addon.js');

const addon = loadAddon();

module.exports = { Analyser: addon.Analyser };
