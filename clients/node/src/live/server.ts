// The live view's web server: one page and one WebSocket, both behind an unguessable token
// that is part of the URL, and only for requests whose Host (and, for the socket, Origin) is
// this server's own (gate.ts), so that no other site open in the user's browser can load the
// page or watch the stream. It binds to the loopback address unless told otherwise and serves
// nothing else. The WebSocket protocol is the `ws` package's: its limits on what a page sends
// (message size, control frames, UTF-8, pending pongs) and its close handshake. Frames go to
// each page over its socket starting with a key frame: a page that joins late first gets the
// last key frame and the frames since it. Whatever a client sends or leaves unread, the server
// keeps a bounded amount for it and close() ends within about a second.

import { randomBytes } from 'node:crypto';
import { IncomingMessage, ServerResponse, createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { performance } from 'node:perf_hooks';
import type { Duplex } from 'node:stream';
import { RawData, ServerOptions, WebSocket, WebSocketServer } from 'ws';

import type { AgentEvents } from '../agent.js';
import type { EncodedFrameMessage } from '../messages.js';
import { FrameFlags, StreamConfig } from '../wire.js';
import { readControl } from './controls.js';
import { Gate, Refusal, RequestHead, Route, refusalStatus } from './gate.js';
import { livePage } from './page.js';

/** What the server needs of the agent: a StreamingAgent. */
export interface LiveAgent {
  on<K extends keyof AgentEvents>(event: K, listener: (...args: AgentEvents[K]) => void): unknown;
  configure(config: Partial<StreamConfig>): boolean;
  start(): boolean;
  pause(): boolean;
  requestKeyFrame(): boolean;
}

export interface LiveServerOptions {
  /** 127.0.0.1 unless told. */
  host?: string;
  /** 0 (any free port) unless told. */
  port?: number;
  /** The configuration the agent was started with; the page's controls change fps and maxWidth. */
  config: StreamConfig;
  /**
   * One line on why nothing can be captured (the agent's --self-test), asked for when the
   * agent has sent no frame and no Status for a few seconds while it should stream.
   */
  selfTest?: () => Promise<string>;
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

// Above this much unsent data a page gets no more delta frames until the next key frame.
const SLOW_PAGE_BYTES = 8 * 1024 * 1024;
// A group of pictures larger than this is not kept for late joiners; a key frame is asked for.
const MAX_KEPT_BYTES = 32 * 1024 * 1024;
// A page with more than this unsent (it reads nothing, or far too slowly) is disconnected.
const MAX_UNSENT_BYTES = SLOW_PAGE_BYTES + MAX_KEPT_BYTES;
const MAX_VIEWERS = 16;
// The largest message a page may send: its commands are a few dozen bytes.
const MAX_INBOUND_BYTES = 4096;
// How long a page has to answer the server's close before its connection is cut.
const CLOSE_TIMEOUT_MS = 5000;
// How long close() waits for pages to answer its close before it cuts their connections.
const SHUTDOWN_GRACE_MS = 500;
// Unanswered pings a page may have before its connection is cut: a page that pings without
// reading the pongs would otherwise grow them without bound.
const MAX_PENDING_PONGS = 16;
// Longer Status texts are cut: the page shows one line.
const MAX_STATUS_CHARS = 500;
// How long the agent may send nothing while it should stream before the self-test is asked.
const SILENCE_MS = 3000;

// Options of ws that its type declarations do not list yet.
type WsServerOptions = ServerOptions & { closeTimeout: number; maxPendingAutoPongs: number };

interface Viewer {
  socket: WebSocket;
  waitingForKey: boolean;
}

function cut(text: string): string {
  return text.length > MAX_STATUS_CHARS ? `${text.slice(0, MAX_STATUS_CHARS)}...` : text;
}

function textOf(data: RawData): string {
  const bytes = Array.isArray(data) ? Buffer.concat(data) : Buffer.from(data as ArrayBuffer);
  return bytes.toString('utf8');
}

export function isLoopback(host: string): boolean {
  return host === 'localhost' || host === '::1' || /^127\.\d+\.\d+\.\d+$/.test(host);
}

export class LiveServer {
  readonly token = randomBytes(24).toString('base64url');
  private gate = new Gate(this.token, []);
  private readonly server = createServer((request, response) => this.serve(request, response));
  private readonly sockets: WebSocketServer;
  private readonly viewers = new Set<Viewer>();
  private kept: { bytes: Buffer }[] = [];
  private keptBytes = 0;
  private config: StreamConfig;
  private paused = false;
  private lastStatus = '';
  private selfTestLine = '';
  // Since when the agent should be streaming and has sent nothing: Start, or its last frame.
  private quietSince = performance.now();
  private selfTestAsked = false;
  private silenceWatch: NodeJS.Timeout | undefined;
  private closing = false;
  private hosts: string[] = [];
  private readonly host: string;

  constructor(
    private readonly agent: LiveAgent,
    private readonly options: LiveServerOptions,
  ) {
    this.host = options.host ?? '127.0.0.1';
    this.config = { ...options.config };
    const wsOptions: WsServerOptions = {
      noServer: true,
      clientTracking: false,
      perMessageDeflate: false,
      maxPayload: MAX_INBOUND_BYTES,
      closeTimeout: CLOSE_TIMEOUT_MS,
      maxPendingAutoPongs: MAX_PENDING_PONGS,
    };
    this.sockets = new WebSocketServer(wsOptions);
    this.server.on('upgrade', (request: IncomingMessage, socket: Duplex, head: Buffer) => this.upgrade(request, socket, head));
    agent.on('frame', (frame) => this.frame(frame));
    agent.on('telemetry', (t) => this.broadcast({ type: 'telemetry', record: t.record }));
    agent.on('status', (s) => {
      this.lastStatus = cut(s.text);
      this.broadcast({ type: 'status', text: this.lastStatus });
    });
  }

  async listen(): Promise<string> {
    await new Promise<void>((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.options.port ?? 0, this.host, () => resolve());
    });
    // A failed accept (out of descriptors) leaves the server listening; it must not end it.
    this.server.on('error', () => {});
    const { port } = this.server.address() as AddressInfo;
    const name = this.host.includes(':') ? `[${this.host}]` : this.host;
    this.hosts = [`${name}:${port}`];
    if (isLoopback(this.host)) this.hosts.push(`localhost:${port}`);
    this.gate = new Gate(this.token, this.hosts);
    if (this.options.selfTest) {
      this.quietSince = performance.now();
      this.silenceWatch = setInterval(() => this.checkSilence(), 500);
      this.silenceWatch.unref();
    }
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

  /** The pages connected now. */
  get viewerCount(): number {
    return this.viewers.size;
  }

  /**
   * Sends each page a close (1001) and cuts the connections of those that have not answered
   * it within half a second; every other connection is cut at once.
   */
  async close(): Promise<void> {
    this.closing = true;
    clearInterval(this.silenceWatch);
    const closed = [...this.viewers].map(({ socket }) => {
      const ended = new Promise<void>((resolve) => socket.once('close', () => resolve()));
      socket.close(1001);
      return ended;
    });
    const grace = setTimeout(() => {
      for (const { socket } of this.viewers) socket.terminate();
    }, SHUTDOWN_GRACE_MS);
    await Promise.all(closed);
    clearTimeout(grace);
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  /** Obeys the command in a page's text message, if it holds one; other text is ignored. */
  handleCommand(text: string): void {
    const control = readControl(text);
    if (!control || this.closing) return;
    switch (control.command) {
      case 'pause':
        this.agent.pause();
        this.paused = true;
        break;
      case 'start':
        this.agent.start();
        if (this.paused) this.heard();
        this.paused = false;
        break;
      case 'keyFrame':
        this.agent.requestKeyFrame();
        break;
      case 'configure':
        this.config.fps = control.fps ?? this.config.fps;
        this.config.maxWidth = control.maxWidth ?? this.config.maxWidth;
        this.agent.configure(this.config);
        this.agent.requestKeyFrame();
        break;
    }
    this.broadcast(this.state());
  }

  /** What the page's controls last set. */
  get settings(): { paused: boolean; config: Readonly<StreamConfig> } {
    return { paused: this.paused, config: this.config };
  }

  /** Why a request is refused, or undefined for the page: the gate's answer (see gate.ts). */
  checkRequest(request: RequestHead, route: Route): Refusal | undefined {
    return this.closing ? Refusal.NotFound : this.gate.check(request, route);
  }

  private serve(request: IncomingMessage, response: ServerResponse): void {
    const refused = this.checkRequest(request, Route.Page);
    if (refused) return refuse(response, refusalStatus(refused), refused);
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
    // node:http hands the socket over without an error listener: a reset would end the process.
    socket.on('error', () => socket.destroy());
    const refused = this.checkRequest(request, Route.Socket);
    if (refused) return refuseUpgrade(socket, refusalStatus(refused), refused);
    if (this.viewers.size >= MAX_VIEWERS) return refuseUpgrade(socket, 503, 'too many pages are open');
    // ws answers a request that is not a well-formed WebSocket upgrade with 400 itself.
    this.sockets.handleUpgrade(request, socket, head, (ws) => this.join(ws));
  }

  private join(socket: WebSocket): void {
    if (this.closing) return socket.terminate();
    const viewer: Viewer = { socket, waitingForKey: true };
    this.viewers.add(viewer);
    socket.on('close', () => this.viewers.delete(viewer));
    // ws closes the connection itself after a protocol error (1002, 1007, 1009); the event must
    // have a listener, or it would end the process.
    socket.on('error', () => {});
    socket.on('message', (data, isBinary) => {
      // Once the close handshake has begun, nothing more from the page is obeyed.
      if (socket.readyState !== WebSocket.OPEN) return;
      if (isBinary) return socket.close(1003, 'binary messages are not taken');
      this.handleCommand(textOf(data));
    });
    this.send(viewer, JSON.stringify(this.state()));
    if (this.lastStatus) this.send(viewer, JSON.stringify({ type: 'status', text: this.lastStatus }));
    if (this.selfTestLine) this.send(viewer, JSON.stringify({ type: 'selfTest', text: this.selfTestLine }));
    if (this.kept.length > 0) {
      for (const frame of this.kept) this.send(viewer, frame.bytes);
      viewer.waitingForKey = false;
    } else {
      this.agent.requestKeyFrame();
    }
  }

  /** Queues a message for one page; a page that has let too much pile up is disconnected. */
  private send(viewer: Viewer, data: string | Buffer): void {
    const { socket } = viewer;
    if (socket.readyState !== WebSocket.OPEN) return;
    if (socket.bufferedAmount > MAX_UNSENT_BYTES) {
      socket.terminate();
      return;
    }
    socket.send(data);
  }

  private heard(): void {
    this.quietSince = performance.now();
    this.selfTestAsked = false;
  }

  private checkSilence(): void {
    if (this.paused || this.selfTestAsked || this.lastStatus) return;
    if (performance.now() - this.quietSince < SILENCE_MS) return;
    this.selfTestAsked = true;
    void this.explainSilence();
  }

  private async explainSilence(): Promise<void> {
    if (!this.options.selfTest) return;
    let line: string;
    try {
      line = await this.options.selfTest();
    } catch (error) {
      line = `the self-test did not run: ${(error as Error).message}`;
    }
    if (this.closing) return;
    this.selfTestLine = cut(line);
    this.broadcast({ type: 'selfTest', text: this.selfTestLine });
  }

  private state() {
    return { type: 'state', paused: this.paused, fps: this.config.fps, maxWidth: this.config.maxWidth };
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
    const bytes = Buffer.concat([length, json, frame.accessUnit]);
    this.heard();
    if (this.selfTestLine) {
      this.selfTestLine = '';
      this.broadcast({ type: 'selfTest', text: '' });
    }

    if (key) {
      this.kept = [];
      this.keptBytes = 0;
    }
    if (key || this.kept.length > 0) {
      this.kept.push({ bytes });
      this.keptBytes += bytes.length;
      if (this.keptBytes > MAX_KEPT_BYTES) {
        this.kept = [];
        this.keptBytes = 0;
        this.agent.requestKeyFrame();
      }
    }
    for (const viewer of this.viewers) {
      const unsent = viewer.socket.bufferedAmount;
      if (unsent > SLOW_PAGE_BYTES) viewer.waitingForKey = true;
      if (key && unsent <= SLOW_PAGE_BYTES) viewer.waitingForKey = false;
      if (viewer.waitingForKey) continue;
      this.send(viewer, bytes);
    }
  }

  private broadcast(message: object): void {
    const text = JSON.stringify(message);
    for (const viewer of this.viewers) this.send(viewer, text);
  }
}

function refuse(response: ServerResponse, status: number, text: string): void {
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'Cache-Control': 'no-store' });
  response.end(`${text}\n`);
}

function refuseUpgrade(socket: Duplex, status: number, text: string): void {
  const reason = status === 503 ? 'Service Unavailable' : status === 404 ? 'Not Found' : 'Forbidden';
  // Ended once written: a client that never reads cannot hold the socket open.
  socket.once('finish', () => socket.destroy());
  socket.end(
    `HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(text)}\r\n` +
      `Connection: close\r\n\r\n${text}`,
  );
}
