'use strict';
// Loads the native addon built by `npm install` (scripts/build.js) and exports
// its single class, Analyser.
const path = require('node:path');

const addon = require(path.join(__dirname, 'build', 'morvex_node.node'));

module.exports = { Analyser: addon.Analyser };
