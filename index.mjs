// ES module entry: the same Analyser class as the CommonJS entry.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { Analyser } = require('./index.js');

export { Analyser };
export default { Analyser };
