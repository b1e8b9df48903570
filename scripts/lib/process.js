'use strict';
// What the build, test, fuzz and benchmark scripts share about running other
// programs: run one to completion, and how many to run at once.

const { spawnSync } = require('node:child_process');
const os = require('node:os');

/**
 * Runs `cmd` with `args`, its output going to ours, and waits for it. Throws
 * when it cannot be started or exits with a status other than 0.
 * @param {string} cmd
 * @param {string[]} args
 * @param {{ cwd?: string, env?: Record<string, string> }} [options] env is added to this process's environment
 */
function run(cmd, args, { cwd, env = {} } = {}) {
  const r = spawnSync(cmd, args, { stdio: 'inherit', cwd, env: { ...process.env, ...env } });
  if (r.error) throw new Error(`${cmd}: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} exited with ${r.status}`);
}

/** The number of processors this process may use (at least 1). */
function cpuCount() {
  return Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length);
}

module.exports = { run, cpuCount };
