/** The languages whose files a scan reads. */
export type Language = 'typescript' | 'javascript' | 'python' | 'go' | 'rust' | 'ruby' | 'java' | 'php';

/** The kind of a chunk, in its lower-case form. */
export type ChunkType = 'function' | 'class' | 'module' | 'block';

/** The outcome of one batch request. */
export type ResultStatus = 'succeeded' | 'errored' | 'canceled' | 'expired';

/** The names `renderOutput` accepts (exact, case-sensitive). */
export type OutputFormat =
  | 'json'
  | 'jsonl'
  | 'csv'
  | 'markdown'
  | 'md'
  | 'html'
  | 'sarif'
  | 'vector'
  | 'vector-json';

/** The fixed analysis modes; `{ custom: "..." }` gives a system prompt of your own. */
export type FixedAnalysisMode =
  | 'summarise'
  | 'dependencies'
  | 'code_review'
  | 'test_generation'
  | 'security_audit'
  | 'doc_generation';

export type AnalysisMode =
  | FixedAnalysisMode
  | { custom: string }
  | { [mode in FixedAnalysisMode]?: null };

/**
 * The configuration, passed to the constructor as JSON text
 * (`new Analyser(JSON.stringify(config))`). Every key is optional.
 */
export interface Config {
  /** Wildcard globs; when not empty, only files matching one of them are analysed. Default []. */
  include?: string[];
  /** Globs of files and directories to leave out. Default []. */
  exclude?: string[];
  /** "function" keeps functions and classes, "class" classes only, anything else every kind. Default "function". */
  chunk_by?: string;
  /** Model name written into every request. */
  model?: string;
  /** Response token limit of every request, 0 to 4294967295. Default 512. */
  max_tokens?: number;
  /** Which system prompt every request carries. Default "summarise". */
  analysis_mode?: AnalysisMode;
  /** Kept with the configuration; the module reads neither. */
  outputs?: string[];
  output_dir?: string;
  /**
   * Object form only. Checks each file's text for secrets (private keys, cloud
   * keys, tokens, passwords) while it is cut; each finding is one line
   * "Warning: secret: <path>:<line>: <rule>" on standard error, never the
   * secret. "keep" only reports; "redact" replaces each secret in the text of
   * buildRequests by "[REDACTED:<rule>]" (lines and ids stay); "skip" sends no
   * request for a chunk that holds one. scan keeps the text; aggregateResults
   * does not check. Absent: no check.
   */
  secrets?: 'keep' | 'redact' | 'skip';
  /**
   * The largest file a scan reads, in bytes; 0 for no limit. A larger file is
   * left out with one warning. Object form only. Default 33554432 (32 MiB).
   */
  max_file_size?: number;
}

/** One piece of a source file, as `scan` returns it. */
export interface CodeChunk {
  /** 64 hex digits: SHA-256 of the file path followed by the first line (0 for a whole-file chunk). */
  id: string;
  /** Relative to the repository root, "/"-separated. */
  filePath: string;
  language: Language;
  chunkType: ChunkType;
  /** Absent (not undefined-valued) when the chunk has no name. */
  name?: string;
  content: string;
  startLine: number;
  endLine: number;
  /** The file's import lines for a whole-file chunk; empty otherwise. */
  imports: string[];
}

/** One element of the JSON array `buildRequests` returns. */
export interface BatchRequest {
  custom_id: string;
  params: {
    model: string;
    max_tokens: number;
    system: string;
    messages: [{ role: 'user'; content: string }];
  };
}

/** One element of the JSON array `aggregateResults` returns and `renderOutput` reads. */
export interface AnalysisResult {
  chunk_id: string;
  file_path: string;
  chunk_type: ChunkType;
  name: string | null;
  analysis: string;
  status: ResultStatus;
}

/**
 * A result joined through a request manifest (`aggregateWithManifest`), as
 * `renderReport` reads it: the six members, then the chunk's first and last
 * line (both null when the custom id is not in the manifest).
 */
export interface AnalysisResultWithLines extends AnalysisResult {
  start_line: number | null;
  end_line: number | null;
}

/** First line of a request manifest (`requests.manifest.jsonl`). */
export interface ManifestHeader {
  /** The format version; 1. */
  morvex_manifest: 1;
  /** The configuration the requests were made with. */
  config: Config;
  /** The repository's absolute path when the requests were made. */
  root: string;
  /** ISO 8601 UTC time. */
  created: string;
}

/** Each later line of a request manifest: one chunk of the scan, in scan order. */
export interface ManifestEntry {
  /** The chunk id, or for the 2nd, 3rd, ... chunk sharing it the SHA-256 of "<chunk id>#<1, 2, ...>". */
  custom_id: string;
  chunk_id: string;
  /** The batch file the request went to, relative to the manifest; null when it was not sent. */
  batch: string | null;
  skipped: null | 'generated' | 'too_large' | 'over_token_limit' | 'reused' | 'secret';
  /** For a reused chunk, the custom id of the previous run whose analysis stands for it. */
  reused_from: string | null;
  file_path: string;
  language: Language;
  chunk_type: ChunkType;
  name: string | null;
  start_line: number;
  end_line: number;
  /** SHA-256 of the chunk's content, lower-case hex. */
  content_sha256: string;
}

/**
 * Errors thrown by every member: `code` is "GenericFailure" for the module's own
 * failures (the message starts with the stage, e.g. "Scan failed: "), or a
 * Node-API status name such as "StringExpected" for a bad argument.
 */
export interface AnalyserError extends Error {
  code: string;
}

/** The parts of a long call, in the order they run. */
export type ProgressPhase = 'walk' | 'chunk' | 'write' | 'aggregate' | 'render';

/**
 * How far a Promise method has come. During "walk" the totals count what has
 * been found so far; in the other phases they are known from the start and the
 * done counts grow towards them. "files" counts files during "walk" and
 * "chunk", chunks during "write", results during "render", and stays 0 during
 * "aggregate" (whose bytes are those of the results text).
 */
export interface Progress {
  phase: ProgressPhase;
  filesDone: number;
  filesTotal: number;
  bytesDone: number;
  bytesTotal: number;
}

/** Options of every Promise method. */
export interface AsyncOptions {
  /**
   * Called on the JavaScript thread at most about ten times a second, and once
   * with the final totals just before the Promise resolves. If it throws, the
   * work stops and the Promise rejects with what it threw.
   */
  onProgress?: (progress: Progress) => void;
  /**
   * Aborting stops the work and rejects with `signal.reason` (an "AbortError"
   * DOMException unless another reason was given); an already-aborted signal
   * rejects at once.
   */
  signal?: AbortSignal;
}

export class Analyser {
  /** @param configJson the configuration as JSON text, e.g. "{}". Throws "Invalid config JSON: ...". */
  constructor(configJson: string);
  /** Walks and chunks the repository. Per-file problems are warnings on standard error. */
  scan(repoPath: string): CodeChunk[];
  /** Scans and returns the batch requests as compact JSON text (an array of BatchRequest). */
  buildRequests(repoPath: string): string;
  /** Scans and joins the service's JSON Lines results to the chunks: compact JSON text (an array of AnalysisResult). */
  aggregateResults(repoPath: string, resultsJsonl: string): string;
  /** Renders results JSON (as `aggregateResults` returns it) in one format. */
  renderOutput(resultsJson: string, format: OutputFormat | (string & {})): string;

  /*
   * The Promise forms: the same values and the same errors (message and code) as
   * the methods above, with the work done off the JavaScript thread. A bad
   * argument rejects the Promise; nothing is thrown synchronously. Any number may
   * run at once, on one instance or several.
   */
  /** `scan` off the JavaScript thread; phases "walk", "chunk". */
  scanAsync(repoPath: string, options?: AsyncOptions): Promise<CodeChunk[]>;
  /** `buildRequests` off the JavaScript thread; phases "walk", "chunk", "write". */
  buildRequestsAsync(repoPath: string, options?: AsyncOptions): Promise<string>;
  /** `aggregateResults` off the JavaScript thread; phases "walk", "chunk", "aggregate". */
  aggregateResultsAsync(repoPath: string, resultsJsonl: string, options?: AsyncOptions): Promise<string>;
  /** `renderOutput` off the JavaScript thread; phase "render". */
  renderOutputAsync(
    resultsJson: string,
    format: OutputFormat | (string & {}),
    options?: AsyncOptions,
  ): Promise<string>;

  /* Through the request manifest that `morvex requests` writes (see the README). */
  /**
   * Joins the service's JSON Lines results to the chunks a request manifest
   * names, by custom id and without scanning: compact JSON text (an array of
   * AnalysisResultWithLines), in line order. Lines, statuses and errors are
   * those of `aggregateResults`; an id the manifest lacks gives "unknown:<id>".
   * With `previousResultsJson` (the previous run's results), the chunks the
   * manifest marks as reused get their previous analyses, re-keyed to their
   * new ids and lines, after the joined results. Throws "Invalid manifest: ",
   * "Invalid previous results JSON: " or "Aggregation failed: ".
   */
  aggregateWithManifest(manifestJsonl: string, resultsJsonl: string, previousResultsJson?: string): string;
  /**
   * Like `renderOutput`, for results that carry lines: SARIF locations get a
   * region and percent-encoded uris, Markdown and HTML show "lines 3-10" beside
   * the name, JSON and JSON Lines keep start_line and end_line, CSV adds them
   * as two last columns, vector metadata ends with them.
   */
  renderReport(resultsJson: string, format: OutputFormat | (string & {})): string;
  /** `aggregateWithManifest` off the JavaScript thread; phase "aggregate". Pass `undefined` for no previous results. */
  aggregateWithManifestAsync(
    manifestJsonl: string,
    resultsJsonl: string,
    previousResultsJson?: string,
    options?: AsyncOptions,
  ): Promise<string>;
  /** `renderReport` off the JavaScript thread; phase "render". */
  renderReportAsync(
    resultsJson: string,
    format: OutputFormat | (string & {}),
    options?: AsyncOptions,
  ): Promise<string>;
}
