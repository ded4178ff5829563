// The live server's handling of what a client sends, fed any bytes: a request head (the
// request-target and the headers its gate reads) and then the text messages of a page. The
// server relies on: no exception, whatever the bytes; the page and the socket only for a request
// of their path that carries the token, names one of the server's own hosts and, for the socket
// (or whenever there is one), comes from the server's own origin; a page's text obeyed only when
// it is one of the commands, each acting on the agent exactly as it says, with the settings kept
// in their ranges and every Configure one the agent takes (the client's own message builder
// checks its fields). The request's token and each text are read a second time, plainly, as the
// oracle.
//
// Input: the head as latin1 text up to the first blank line: "METHOD TARGET", then "name: value"
// lines; after the blank line, the page's messages as UTF-8, separated by NUL bytes.
import { EventEmitter } from 'node:events';
import type { IncomingHttpHeaders } from 'node:http';

import type { AgentEvents } from '../src/agent.js';
import { FPS_RANGE, MAX_WIDTH_RANGE } from '../src/live/controls.js';
import { Gate, RequestHead, Route, refusalStatus } from '../src/live/gate.js';
import { LiveServer } from '../src/live/server.js';
import { DEFAULT_STREAM_CONFIG, StreamConfig, configureMessage } from '../src/wire.js';

export const TOKEN = 'fuzzToken42';
export const HOSTS = ['127.0.0.1:8080', 'localhost:8080'];

class StandInAgent extends EventEmitter<AgentEvents> {
  readonly calls: string[] = [];
  configure(config: Partial<StreamConfig> = {}): boolean {
    configureMessage({ ...DEFAULT_STREAM_CONFIG, ...config });
    this.calls.push('configure');
    return true;
  }
  start(): boolean {
    this.calls.push('start');
    return true;
  }
  pause(): boolean {
    this.calls.push('pause');
    return true;
  }
  requestKeyFrame(): boolean {
    this.calls.push('keyFrame');
    return true;
  }
}

const agent = new StandInAgent();
const server = new LiveServer(agent, { config: { ...DEFAULT_STREAM_CONFIG } });
const gate = new Gate(TOKEN, HOSTS);

function require(condition: boolean, promise: string): void {
  if (!condition) throw new Error(`broken promise: ${promise}`);
}

function readHead(text: string): RequestHead {
  const [first = '', ...lines] = text.split('\n');
  const space = first.indexOf(' ');
  const headers: IncomingHttpHeaders = {};
  for (const line of lines) {
    const colon = line.indexOf(':');
    if (colon > 0) headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
  }
  return space < 0 ? { method: first, headers } : { method: first.slice(0, space), url: first.slice(space + 1), headers };
}

/** %XX and '+' undone, as a form is decoded; a broken escape stays as it is. */
function formDecode(text: string): string {
  const bytes: number[] = [];
  for (let i = 0; i < text.length; i += 1) {
    const hex = text.slice(i + 1, i + 3);
    if (text[i] === '%' && /^[0-9a-fA-F]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else if (text[i] === '+') bytes.push(0x20);
    else bytes.push(...Buffer.from(text[i], 'utf8'));
  }
  return Buffer.from(bytes).toString('utf8');
}

function carriesToken(target: string): boolean {
  const query = target.indexOf('?');
  if (query < 0) return false;
  const pair = target
    .slice(query + 1)
    .split('&')
    .map((p) => [formDecode(p.split('=')[0]), formDecode(p.slice(p.indexOf('=') + 1))])
    .find(([name]) => name === 'token');
  return pair !== undefined && pair[1] === TOKEN;
}

function checkRequest(head: RequestHead): void {
  for (const route of [Route.Page, Route.Socket]) {
    const refusal = gate.check(head, route);
    if (refusal) {
      require([403, 404].includes(refusalStatus(refusal)), 'a refusal is 403 or 404');
      continue;
    }
    const target = head.url ?? '';
    const path = target.split('?')[0];
    require(path === (route === Route.Page ? '/' : '/socket'), `only its own path has the ${route}`);
    require(route === Route.Socket || head.method === 'GET', 'the page only by GET');
    require(HOSTS.includes(String(head.headers.host)), 'only for its own host');
    const origin = head.headers.origin;
    require(origin === undefined ? route === Route.Page : HOSTS.some((h) => origin === `http://${h}`), 'only from its own origin');
    require(carriesToken(target), 'only with the token');
  }
}

const COMMAND_CALLS: Record<string, string[]> = {
  pause: ['pause'],
  start: ['start'],
  keyFrame: ['keyFrame'],
  configure: ['configure', 'keyFrame'],
};

function expectedCalls(text: string): string[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return [];
  const command = (parsed as { command?: unknown }).command;
  return typeof command === 'string' && Object.hasOwn(COMMAND_CALLS, command) ? COMMAND_CALLS[command] : [];
}

function checkCommand(text: string): void {
  const before = agent.calls.length;
  server.handleCommand(text);
  const calls = agent.calls.slice(before);
  require(JSON.stringify(calls) === JSON.stringify(expectedCalls(text)), `a text acts as the command it holds: ${calls}`);
  const { paused, config } = server.settings;
  if (calls[0] === 'pause') require(paused, 'pause pauses');
  if (calls[0] === 'start') require(!paused, 'start starts');
  require(config.fps >= FPS_RANGE.low && config.fps <= FPS_RANGE.high && Number.isInteger(config.fps), 'fps in range');
  require(
    config.maxWidth >= MAX_WIDTH_RANGE.low && config.maxWidth <= MAX_WIDTH_RANGE.high && Number.isInteger(config.maxWidth),
    'maxWidth in range',
  );
  const { fps: _fps, maxWidth: _maxWidth, ...rest } = config;
  const { fps: _f, maxWidth: _m, ...defaults } = DEFAULT_STREAM_CONFIG;
  require(JSON.stringify(rest) === JSON.stringify(defaults), 'the page sets only fps and maxWidth');
}

export function fuzz(data: Buffer): void {
  const blank = data.indexOf('\n\n');
  const head = blank < 0 ? data : data.subarray(0, blank);
  checkRequest(readHead(head.toString('latin1')));
  if (blank < 0) return;
  let rest = data.subarray(blank + 2);
  for (;;) {
    const end = rest.indexOf(0);
    checkCommand((end < 0 ? rest : rest.subarray(0, end)).toString('utf8'));
    if (end < 0) break;
    rest = rest.subarray(end + 1);
  }
  agent.calls.length = 0;
}
