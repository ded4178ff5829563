// The live view's web server: one page and one WebSocket, both behind an unguessable token
// that is part of the URL, and only for requests whose Host (and, for the socket, Origin) is
// this server's own, so that no other site open in the user's browser can load the page or
// watch the stream. It binds to the loopback address unless told otherwise and serves nothing
// else. Frames go to each page over its socket starting with a key frame: a page that joins
// late first gets the last key frame and the frames since it.

import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { IncomingMessage, ServerResponse, createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { performance } from 'node:perf_hooks';
import type { Duplex } from 'node:stream';

import type { StreamingAgent } from '../agent.js';
import type { EncodedFrameMessage } from '../messages.js';
import { FrameFlags, StreamConfig } from '../wire.js';
import { livePage } from './page.js';
import { WebSocketConnection, isWebSocketRequest } from './websocket.js';

export interface LiveServerOptions {
  /** 127.0.0.1 unless told. */
  host?: string;
  /** 0 (any free port) unless told. */
  port?: number;
  /** The configuration the agent was started with; the page's controls change fps and maxWidth. */
  config: StreamConfig;
}

/** A frame as the page receives it: u32 length of the JSON metadata, the metadata, the access unit. */
export interface FrameMeta {
  frameNumber: number;
  key: boolean;
  /** 100-ns units, from the preamble. */
  timestamp: number;
  width: number;
  height: number;
  encoderName: string;
  pipeline: string;
  captureMs: number;
  encodeMs: number;
  /** When the frame arrived at the server: milliseconds since the Unix epoch, fractional. */
  arrivedAt: number;
}

type Control =
  | { command: 'pause' }
  | { command: 'start' }
  | { command: 'keyFrame' }
  | { command: 'configure'; fps?: number; maxWidth?: number };

// Above this much unsent data a page gets no more delta frames until the next key frame.
const SLOW_PAGE_BYTES = 8 * 1024 * 1024;
// A group of pictures larger than this is not kept for late joiners; a key frame is asked for.
const MAX_KEPT_BYTES = 32 * 1024 * 1024;

interface Viewer {
  socket: WebSocketConnection;
  waitingForKey: boolean;
}

function digest(text: string): Buffer {
  return createHash('sha256').update(text, 'utf8').digest();
}

export function isLoopback(host: string): boolean {
  return host === 'localhost' || host === '::1' || /^127\.\d+\.\d+\.\d+$/.test(host);
}

export class LiveServer {
  readonly token = randomBytes(24).toString('base64url');
  private readonly tokenDigest = digest(this.token);
  private readonly server = createServer((request, response) => this.serve(request, response));
  private readonly viewers = new Set<Viewer>();
  private kept: { parts: Uint8Array[]; bytes: number }[] = [];
  private keptBytes = 0;
  private config: StreamConfig;
  private paused = false;
  private lastStatus = '';
  private hosts: string[] = [];
  private readonly host: string;

  constructor(
    private readonly agent: StreamingAgent,
    private readonly options: LiveServerOptions,
  ) {
    this.host = options.host ?? '127.0.0.1';
    this.config = { ...options.config };
    this.server.on('upgrade', (request, socket, head) => this.upgrade(request, socket, head));
    agent.on('frame', (frame) => this.frame(frame));
    agent.on('telemetry', (t) => this.broadcast({ type: 'telemetry', record: t.record }));
    agent.on('status', (s) => {
      this.lastStatus = s.text;
      this.broadcast({ type: 'status', text: s.text });
    });
  }

  async listen(): Promise<string> {
    await new Promise<void>((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.options.port ?? 0, this.host, () => resolve());
    });
    const { port } = this.server.address() as AddressInfo;
    const name = this.host.includes(':') ? `[${this.host}]` : this.host;
    this.hosts = [`${name}:${port}`];
    if (isLoopback(this.host)) this.hosts.push(`localhost:${port}`);
    return this.url;
  }

  /** The page's address, token included. */
  get url(): string {
    return `http://${this.hosts[0]}/?token=${this.token}`;
  }

  /** The host:port names that requests may carry. */
  get ownHosts(): readonly string[] {
    return this.hosts;
  }

  async close(): Promise<void> {
    for (const viewer of this.viewers) viewer.socket.close(1001);
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  private allowed(request: IncomingMessage, needOrigin: boolean): string | undefined {
    const host = request.headers.host ?? '';
    if (!this.hosts.includes(host)) return 'this server does not answer for that host';
    const origin = request.headers.origin;
    if (origin !== undefined || needOrigin) {
      if (!this.hosts.some((h) => origin === `http://${h}`)) return 'requests from other sites are refused';
    }
    const url = new URL(request.url ?? '/', 'http://x');
    const token = url.searchParams.get('token') ?? '';
    // Compared as digests, so that the time taken tells nothing of the token or its length.
    if (!timingSafeEqual(digest(token), this.tokenDigest)) return 'the token is missing or wrong';
    return undefined;
  }

  private serve(request: IncomingMessage, response: ServerResponse): void {
    const path = new URL(request.url ?? '/', 'http://x').pathname;
    if (request.method !== 'GET' || path !== '/') return refuse(response, 404, 'not found');
    const refused = this.allowed(request, false);
    if (refused) return refuse(response, 403, refused);
    const nonce = randomBytes(16).toString('base64');
    response.writeHead(200, {
      'Content-Type': 'text/html; charset=utf-8',
      'Cache-Control': 'no-store',
      'Referrer-Policy': 'no-referrer',
      'X-Content-Type-Options': 'nosniff',
      'X-Frame-Options': 'DENY',
      'Content-Security-Policy':
        `default-src 'none'; script-src 'nonce-${nonce}'; style-src 'nonce-${nonce}'; ` +
        `connect-src ws://${request.headers.host}; frame-ancestors 'none'; base-uri 'none'; form-action 'none'`,
    });
    response.end(livePage(nonce));
  }

  private upgrade(request: IncomingMessage, socket: Duplex, head: Buffer): void {
    const path = new URL(request.url ?? '/', 'http://x').pathname;
    const refused = path !== '/socket' ? 'not found' : this.allowed(request, true);
    if (refused || !isWebSocketRequest(request)) {
      const text = refused ?? 'not a WebSocket request';
      socket.end(`HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(text)}\r\nConnection: close\r\n\r\n${text}`);
      return;
    }
    const viewer: Viewer = { socket: new WebSocketConnection(request, socket, head), waitingForKey: true };
    this.viewers.add(viewer);
    viewer.socket.on('close', () => this.viewers.delete(viewer));
    viewer.socket.on('text', (text) => this.control(text));
    viewer.socket.sendText(JSON.stringify(this.state()));
    if (this.lastStatus) viewer.socket.sendText(JSON.stringify({ type: 'status', text: this.lastStatus }));
    if (this.kept.length > 0) {
      for (const frame of this.kept) viewer.socket.sendBinary(frame.parts);
      viewer.waitingForKey = false;
    } else {
      this.agent.requestKeyFrame();
    }
  }

  private state() {
    return { type: 'state', paused: this.paused, fps: this.config.fps, maxWidth: this.config.maxWidth };
  }

  private control(text: string): void {
    let control: Control;
    try {
      control = JSON.parse(text) as Control;
    } catch {
      return;
    }
    switch (control.command) {
      case 'pause':
        this.agent.pause();
        this.paused = true;
        break;
      case 'start':
        this.agent.start();
        this.paused = false;
        break;
      case 'keyFrame':
        this.agent.requestKeyFrame();
        break;
      case 'configure': {
        const whole = (value: unknown, low: number, high: number) =>
          Number.isInteger(value) && (value as number) >= low && (value as number) <= high ? (value as number) : undefined;
        this.config.fps = whole(control.fps, 1, 240) ?? this.config.fps;
        this.config.maxWidth = whole(control.maxWidth, 16, 16384) ?? this.config.maxWidth;
        this.agent.configure(this.config);
        this.agent.requestKeyFrame();
        break;
      }
      default:
        return;
    }
    this.broadcast(this.state());
  }

  private frame(frame: EncodedFrameMessage): void {
    const p = frame.preamble;
    const key = (p.flags & FrameFlags.KeyFrame) !== 0;
    const meta: FrameMeta = {
      frameNumber: p.frameNumber,
      key,
      timestamp: p.timestamp,
      width: p.width,
      height: p.height,
      encoderName: p.encoderName,
      pipeline: p.pipeline,
      captureMs: p.captureMs,
      encodeMs: p.encodeMs,
      arrivedAt: performance.timeOrigin + performance.now(),
    };
    const json = Buffer.from(JSON.stringify(meta), 'utf8');
    const length = Buffer.alloc(4);
    length.writeUInt32LE(json.length);
    const parts = [length, json, frame.accessUnit];
    const bytes = 4 + json.length + frame.accessUnit.length;

    if (key) {
      this.kept = [];
      this.keptBytes = 0;
    }
    if (key || this.kept.length > 0) {
      this.kept.push({ parts, bytes });
      this.keptBytes += bytes;
      if (this.keptBytes > MAX_KEPT_BYTES) {
        this.kept = [];
        this.keptBytes = 0;
        this.agent.requestKeyFrame();
      }
    }
    for (const viewer of this.viewers) {
      if (viewer.socket.buffered > SLOW_PAGE_BYTES) viewer.waitingForKey = true;
      if (key && viewer.socket.buffered <= SLOW_PAGE_BYTES) viewer.waitingForKey = false;
      if (viewer.waitingForKey) continue;
      viewer.socket.sendBinary(parts);
    }
  }

  private broadcast(message: object): void {
    const text = JSON.stringify(message);
    for (const viewer of this.viewers) viewer.socket.sendText(text);
  }
}

function refuse(response: ServerResponse, status: number, text: string): void {
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'Cache-Control': 'no-store' });
  response.end(`${text}\n`);
}
