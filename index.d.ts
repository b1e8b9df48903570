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
}
