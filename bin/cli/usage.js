'use strict';
// The command line of `morvex`: the commands, their options and help texts,
// and the parsing of one command's arguments. Parsing never touches the file
// system; a bad command line is a UsageError (exit status 2).
const { parseArgs } = require('node:util');
const { MODES: SECRETS_MODES } = require('./secrets_report.js');

class UsageError extends Error {
  /** @param {string} [command] the command whose help explains the fault */
  constructor(message, command) {
    super(message);
    this.command = command;
  }
}

const DEFAULT_MAX_REQUESTS = 100000;
const DEFAULT_MAX_BYTES = 256000000; // 256 MB, counted in decimal to stay under either reading
const DEFAULT_MAX_INPUT_TOKENS = 100000;

const CHUNKING_HELP = `\
  --chunking <mode>     how the commands that scan cut files: "complete" (the
                        default: every line in exactly one chunk, nested
                        definitions on their own) or "definitions" (one chunk
                        per definition, or one per file); overrides the
                        configuration's "chunking"`;

const LANGUAGES_HELP = `\
  --languages <list>    the languages read, as names joined by commas
                        ("c,cpp,python") or "all" (the default): go, java,
                        rust, ruby, python, php, typescript, javascript, c,
                        cpp, csharp, kotlin, swift, scala, bash, lua, dart,
                        elixir; overrides the configuration's "languages"
  --no-default-ignores  read the folders of dependencies and build output
                        (node_modules, a virtual environment, a build folder
                        beside its manifest ...), lock files and what
                        .morvexignore files name, which are left out by default`;

const CONFIG_HELP = `\
  --config <file|json>  the configuration. An argument whose first non-blank
                        character is "{" or "[" is JSON text; anything else is
                        the path of a JSON file (write "./{name" for a file
                        whose name starts with a brace). Keys, all optional:
                        include, exclude (glob lists), chunk_by ("function",
                        "class", or "all" for every kind), model, max_tokens,
                        analysis_mode.
                        Default: {}`;

const SECRETS_HELP = `\
  --secrets <mode>      what to do with a secret found in the code: "redact"
                        (the default) replaces it by [REDACTED:<rule>], "skip"
                        sends no request for a chunk that holds one (the
                        manifest lists it as "secret"), "keep" sends it as it
                        is. Wins over the configuration's "secrets" member,
                        which is the default when set`;

const CHANGED_HELP = `\
  --changed <rev>       only what changed since the git revision <rev>:
                        committed, staged and unstaged changes and untracked
                        files that are not ignored. Only those files are read,
                        and only the chunks holding a changed line are sent;
                        deleted files and functions are named in the summary
                        and the manifest. <a>...<b> takes the change from the
                        merge base of <a> and <b> (a pull request's base and
                        head); <b> must be the checked-out HEAD`;

const OUTPUT_HELP = `\
  -o, --output <file>   write to <file> instead of standard output ("-" is
                        standard output)`;

// Options every command takes.
const RUN_HELP = `\
  --progress            show progress on standard error even when it is not a
                        terminal (on a terminal it is shown anyway)
  -q, --quiet           no progress and no summary; errors and warnings only`;

const TOOL_HELP = `\
Usage: morvex <command> [options]

Prepares a source repository for analysis by a language model through a
message-batch service, and turns the service's results into reports.

Commands:
  scan <repo>                           the code chunks of a repository, as JSON
  requests <repo>                       one batch request per chunk, JSON ready to submit
  plan <repo>                           what "requests" would send, and its estimated cost
  aggregate <repo> <results.jsonl>      the service's results joined to their chunks
  render <results.json> --format <name> a report of aggregated results
  build                                 compile the addon on this machine (where no
                                        prebuilt binary fits)

The whole job:
  morvex requests . -o requests.json
  (submit requests.json as a message batch, download its results as JSON Lines)
  morvex aggregate . results.jsonl -o results.json
  morvex render results.json --format html -o report.html

Options:
${CONFIG_HELP}
${OUTPUT_HELP}
${CHUNKING_HELP}
${LANGUAGES_HELP}
${RUN_HELP}
  -h, --help            this help; "morvex <command> --help" for one command
  --version             the version of morvex

Inputs named "-" are read from standard input. A one-line summary of what was
done goes to standard error, as do errors. Output files appear only when the
command succeeds; Ctrl-C (or SIGTERM, SIGHUP) stops a run and leaves them as
they were. Exit status: 0 when done, 1 when the job failed, 2 for a bad command
line, 128 + the signal's number when stopped by one (130 for Ctrl-C).`;

const COMMANDS = {
  scan: {
    positionals: ['repo'],
    options: ['config', 'output', 'chunking', 'languages', 'no-default-ignores'],
    help: `\
Usage: morvex scan <repo> [--config <file|json>] [-o <file>] [--chunking <mode>]

Walks the repository <repo> (honouring its .gitignore files), parses the
source files of the eighteen supported languages and writes their code chunks as
one compact JSON array: id, filePath, language, chunkType, name (absent when
the chunk has none), content, startLine, endLine, imports.

The output is local and keeps the text as it is, but every file is checked for
secrets: each finding is one warning line on standard error (file, line, rule;
never the secret), and the summary counts them.

Options:
${CONFIG_HELP}
${OUTPUT_HELP}`,
  },
  requests: {
    positionals: ['repo'],
    options: ['config', 'output', 'max-requests', 'max-bytes', 'max-input-tokens', 'include-generated', 'since',
      'previous', 'secrets', 'changed', 'chunking', 'languages', 'no-default-ignores'],
    optionNeeds: { since: 'previous', previous: 'since' },
    help: `\
Usage: morvex requests <repo> [--config <file|json>] [-o <file>]
                       [--max-requests <n>] [--max-bytes <n>]
                       [--max-input-tokens <n>] [--include-generated]
                       [--since <old.manifest.jsonl> --previous <old-results.json>]
                       [--secrets keep|redact|skip] [--changed <rev>]

Scans <repo> and writes one batch request per chunk, as the compact JSON array
that a message batch is made of, and beside it a manifest: -o requests.json
also writes requests.manifest.jsonl, one line per chunk with its custom id,
its batch file and where the chunk is.

Every chunk is sent once, under a custom id that no other request has. Chunk
ids can repeat (two chunks that start on the same line share one): the first
chunk with an id is sent under it, each later one under a derived id, and the
manifest joins the results of those back to their chunks.

The requests go to one file unless a limit is passed; then to numbered files
in scan order, each as large as the limits allow: -o requests.json gives
requests-1.json, requests-2.json, ... (this needs -o). Submit each file as its
own batch.

Generated and minified files (names like *.min.js or *.bundle.js, a marker
such as "DO NOT EDIT" or "generated by" in the first five lines, lines of more
than 10,000 bytes or of more than 300 bytes on average) are left out, with one
line naming how many and the largest.

Every file is checked for secrets (private keys, cloud keys, tokens,
passwords in connection strings and assignments) before anything is written:
by default each secret is replaced in the requests by a marker naming its rule,
[REDACTED:<rule>]. Each finding is one warning line on standard error naming
the file, line and rule, never the secret.

A summary on standard error gives the requests, bytes, an estimate of the
input tokens and the secrets found (how many by rule, the first places);
"morvex plan" gives it without writing anything.

A re-run sends only what changed: with --since (the manifest of an earlier
run) and --previous (that run's results as "morvex aggregate" wrote them), a
chunk whose file path, name, chunk type and content are those of a chunk of
the old manifest whose result succeeded gets no request; the new manifest
marks it "reused" with the old custom id. Errored, canceled, expired and
missing results are sent again. Then "morvex aggregate <results.jsonl>
--manifest <new manifest> --previous <old-results.json>" gives results that
cover every chunk. The old manifest must have been made with the same model,
max_tokens and analysis_mode.

Options:
${CONFIG_HELP}
${OUTPUT_HELP}
  --max-requests <n>    most requests in one file (default ${DEFAULT_MAX_REQUESTS})
  --max-bytes <n>       most bytes in one file (default ${DEFAULT_MAX_BYTES}); a
                        single request larger than that is left out with a
                        warning naming its file and lines
  --max-input-tokens <n>
                        leave out requests estimated at more input tokens than
                        this, listed on standard error, largest first (default
                        ${DEFAULT_MAX_INPUT_TOKENS}; 0 for no limit)
  --include-generated   keep generated and minified files
  --since <file>        the request manifest of an earlier run (needs
                        --previous and -o)
  --previous <file>     that run's aggregated results (needs --since)
${SECRETS_HELP}
${CHANGED_HELP}`,
  },
  plan: {
    positionals: ['repo'],
    options: ['config', 'max-requests', 'max-bytes', 'max-input-tokens', 'include-generated', 'chunking', 'languages', 'no-default-ignores', 'json', 'since',
      'previous', 'secrets', 'changed'],
    optionNeeds: { since: 'previous', previous: 'since' },
    help: `\
Usage: morvex plan <repo> [--config <file|json>] [--json] [--max-requests <n>]
                   [--max-bytes <n>] [--max-input-tokens <n>] [--include-generated]
                   [--since <old.manifest.jsonl> --previous <old-results.json>]
                   [--secrets keep|redact|skip] [--changed <rev>]

Tells what "morvex requests" would send, without writing requests: the files
walked, chunked and skipped (generated, over a size or parse bound, unreadable
or unparsable, not regular files), the chunks, the requests to send and those
left out, the chunk ids that several chunks share and the requests sent under
a derived id, the batch files, bytes, estimated input tokens, and the ten
largest requests, and the secrets found (each file, line and rule) with what
the requests would do with them. Files left out by ignore rules or globs are
not walked, so they are not counted.

Options:
${CONFIG_HELP}
  --json                the plan as one JSON object on standard output
  --max-requests, --max-bytes, --max-input-tokens, --include-generated,
  --since, --previous, --secrets, --changed
                        as for "morvex requests"; reused chunks are counted
                        and not sent`,
  },
  aggregate: {
    positionals: ['repo', 'results.jsonl'],
    positionalsWith: { option: 'manifest', positionals: ['results.jsonl'] },
    options: ['config', 'output', 'manifest', 'previous', 'include-generated', 'secrets', 'min-severity', 'chunking', 'languages',
      'no-default-ignores'],
    optionNeeds: { previous: 'manifest' },
    help: `\
Usage: morvex aggregate <repo> <results.jsonl> [--config <file|json>] [-o <file>]
                        [--include-generated] [--secrets keep|redact|skip]
       morvex aggregate <results.jsonl> --manifest <requests.manifest.jsonl>
                        [--previous <old-results.json>] [-o <file>]

Joins each line of the service's results (JSON Lines, one result per line) to
the request it answers. Writes the analysis results as one compact JSON array:
chunk_id (the request's custom id), file_path, chunk_type, name, analysis,
status (succeeded, errored, canceled or expired), start_line, end_line. A
result that answers no request gets the file path "unknown:" and its id.

With <repo>, the repository is scanned again and the requests that "morvex
requests" would send for it now are planned: give the same --config (and
--include-generated, --secrets) as for "morvex requests". Each custom id is
bound to what its request asked, so a result joins only its own request: a
result for code changed since, or made with other options, answers nothing
(the summary counts them, and fails when no result answers).

With --manifest, the results are joined by custom id to the chunks that the
manifest "morvex requests" wrote beside the requests names: no <repo>, no
scan, and every result lands on the chunk it was asked about whatever became
of the repository since. Each result then also carries start_line and
end_line (null for an id the manifest lacks), and "morvex render" shows them.

With --previous, the chunks that the manifest marks as reused ("skipped":
"reused", with the old custom id in "reused_from") get their analyses from
those previous results, under their new ids and lines, so that the results
cover every chunk.

Options:
${CONFIG_HELP}
${OUTPUT_HELP}
  --manifest <file>     the manifest of the requests (requests.manifest.jsonl)
  --previous <file>     the results of the run whose analyses reused chunks take
  --include-generated   as for "morvex requests"
  --min-severity <level>
                        keep only the results whose analysis states a severity
                        of <level> or above (none, info, low, medium, high,
                        critical); they then carry start_line, end_line and
                        severity`,
  },
  render: {
    positionals: ['results.json'],
    options: ['format', 'output', 'min-severity', 'all', 'uri-base', 'manifest'],
    help: `\
Usage: morvex render <results.json> --format <name> [-o <file>] [--min-severity <level>]
                     [--all] [--uri-base <path>] [--manifest <requests.manifest.jsonl>]

Renders the analysis results that "morvex aggregate" wrote as a report.
Results aggregated through a manifest carry their lines: the report then
shows them (a SARIF region per result, "lines 3-10" beside each name in
Markdown and HTML, two more CSV columns).

Options:
  -f, --format <name>   json, jsonl, csv, markdown (or md), html, sarif,
                        vector (or vector-json: documents for a vector store),
                        review (an interactive page: filters, search, a file
                        tree, links to a file and line) or sarif-scan (a SARIF
                        log for code-scanning services: one alert per analysis
                        that states a severity, failures as notifications)
${OUTPUT_HELP}
  --min-severity <level>
                        keep only the results whose analysis states a severity
                        of <level> or above (none, info, low, medium, high,
                        critical)
  --all                 sarif-scan: analyses with no severity (or "none") too,
                        as notes
  --uri-base <path>     sarif-scan: the scanned folder's path within the
                        repository, put before every uri (default with
                        --manifest: from the manifest's root and the git work
                        tree that holds it)
  --manifest <file>     sarif-scan: the manifest of the requests, for the
                        analysis mode (the rule) and the default --uri-base`,
  },
};

// The command that makes the module itself: it alone runs without a loaded addon.
COMMANDS.build = {
  positionals: [],
  options: [],
  help: `\
Usage: morvex build

Compiles the native addon on this machine, for a platform that has no prebuilt
binary, from the C sources that the package carries, and keeps it as
build/morvex_node.node inside the package, where the module looks first. Needs
CMake 3.19 or later and a C++20 compiler (g++ 10, clang 10 or later); takes a
minute or more.`,
};

const OPTION_SPECS = {
  config: { type: 'string' },
  chunking: { type: 'string' },
  languages: { type: 'string' },
  'no-default-ignores': { type: 'boolean' },
  output: { type: 'string', short: 'o' },
  'max-requests': { type: 'string' },
  'max-bytes': { type: 'string' },
  'max-input-tokens': { type: 'string' },
  'include-generated': { type: 'boolean' },
  json: { type: 'boolean' },
  format: { type: 'string', short: 'f' },
  manifest: { type: 'string' },
  'min-severity': { type: 'string' },
  all: { type: 'boolean' },
  'uri-base': { type: 'string' },
  previous: { type: 'string' },
  since: { type: 'string' },
  secrets: { type: 'string' },
  changed: { type: 'string' },
};

/**
 * Reads the command line after the program name.
 * @returns {{help: string} | {version: true} |
 *   {command: string, args: Object<string,string>, options: Object}}
 *   `args` maps each positional's name to its value; `options` holds the
 *   options given, with the two limits as numbers.
 */
function parseCommandLine(argv) {
  const [first, ...rest] = argv;
  if (first === undefined) throw new UsageError('missing command');
  if (first === '-h' || first === '--help' || first === 'help') {
    if (rest.length > 0 && COMMANDS[rest[0]]) return { help: commandHelp(COMMANDS[rest[0]]) };
    return { help: TOOL_HELP };
  }
  if (first === '--version') return { version: true };
  const commandInfo = COMMANDS[first];
  if (!commandInfo) {
    if (first.startsWith('-')) throw new UsageError(`expected a command before ${quote(first)}`);
    throw new UsageError(`unknown command ${quote(first)}`);
  }

  const options = {
    help: { type: 'boolean', short: 'h' },
    progress: { type: 'boolean' },
    quiet: { type: 'boolean', short: 'q' },
  };
  for (const name of commandInfo.options) options[name] = OPTION_SPECS[name];
  let parsed;
  try {
    parsed = parseArgs({ args: rest, options, allowPositionals: true, strict: true });
  } catch (err) {
    if (rest.includes('--help') || rest.includes('-h')) return { help: commandHelp(commandInfo) };
    throw new UsageError(describeParseError(err), first);
  }
  if (parsed.values.help) return { help: commandHelp(commandInfo) };

  const { positionals } = parsed;
  // An option may stand for some positionals (aggregate --manifest needs no <repo>).
  const alternative = commandInfo.positionalsWith;
  const names =
    alternative && parsed.values[alternative.option] !== undefined ? alternative.positionals : commandInfo.positionals;
  if (positionals.length < names.length) {
    throw new UsageError(`missing <${names[positionals.length]}>`, first);
  }
  if (positionals.length > names.length) {
    throw new UsageError(`unexpected argument ${quote(positionals[names.length])}`, first);
  }
  const args = {};
  names.forEach((name, i) => {
    args[name] = positionals[i];
  });

  const values = { ...parsed.values };
  delete values.help;
  for (const [option, needs] of Object.entries(commandInfo.optionNeeds || {})) {
    if (values[option] !== undefined && values[needs] === undefined) {
      throw new UsageError(`--${option} needs --${needs}`, first);
    }
  }
  if (commandInfo.options.includes('format') && values.format === undefined) {
    throw new UsageError('missing --format <name>', first);
  }
  if (values.secrets !== undefined && !SECRETS_MODES.includes(values.secrets)) {
    throw new UsageError(`--secrets must be keep, redact or skip, not ${quote(values.secrets)}`, first);
  }
  if (commandInfo.options.includes('max-requests')) {
    values['max-requests'] = positiveInteger(values['max-requests'], '--max-requests', DEFAULT_MAX_REQUESTS, first);
    values['max-bytes'] = positiveInteger(values['max-bytes'], '--max-bytes', DEFAULT_MAX_BYTES, first);
    values['max-input-tokens'] = positiveInteger(
      values['max-input-tokens'], '--max-input-tokens', DEFAULT_MAX_INPUT_TOKENS, first, 0
    );
  }
  return { command: first, args, options: values };
}

function commandHelp(commandInfo) {
  return `${commandInfo.help}\n${RUN_HELP}`;
}

function positiveInteger(text, name, fallback, command, least = 1) {
  if (text === undefined) return fallback;
  const n = /^[0-9]+$/.test(text) ? Number(text) : NaN;
  if (!(n >= least && Number.isSafeInteger(n))) {
    throw new UsageError(`${name} must be a whole number of at least ${least}, not ${quote(text)}`, command);
  }
  return n;
}

function describeParseError(err) {
  if (err.code === 'ERR_PARSE_ARGS_UNKNOWN_OPTION') {
    const name = /'([^']*)'/.exec(err.message);
    return `unknown option ${name ? quote(name[1]) : ''}`.trim();
  }
  // node's messages can span lines; errors are one line.
  return err.message.split('\n').join(' ');
}

function quote(text) {
  return `"${text}"`;
}

module.exports = {
  parseCommandLine,
  UsageError,
  COMMANDS,
  TOOL_HELP,
  DEFAULT_MAX_REQUESTS,
  DEFAULT_MAX_BYTES,
  DEFAULT_MAX_INPUT_TOKENS,
};
