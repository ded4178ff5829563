// The live view's socket as a page sees it: frames start at a key frame, both for a page that
// was there first and for one that joins late, controls reach the agent, a frame that breaks
// the protocol closes the connection with the code that names the breach, text that is no
// command is ignored, nothing is obeyed after the close handshake, and no flood or pattern of
// connections grows the server or keeps it from closing.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import * as net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

import { StreamingAgent } from '../src/agent.js';
import { FrameMeta, LiveServer } from '../src/live/server.js';
import { DEFAULT_STREAM_CONFIG } from '../src/wire.js';
import { vectorBytes } from './support/vectors.js';

const fake = path.join(path.dirname(fileURLToPath(import.meta.url)), 'support', 'fake-agent.js');
let agent: StreamingAgent;
let server: LiveServer;
let url: URL;

before(async () => {
  agent = await StreamingAgent.launch({ agentPath: process.execPath, args: [fake, 'frames-on-start'] });
  server = new LiveServer(agent, { config: { ...DEFAULT_STREAM_CONFIG } });
  url = new URL(await server.listen());
});

after(async () => {
  await server.close();
  await agent.stop();
});

type Received = { text: string } | { meta: FrameMeta; accessUnit: Buffer } | { close: number };

/** A page's socket: the handshake, then every message the server sends, in order. */
class PageSocket {
  readonly received: Received[] = [];
  private pending = Buffer.alloc(0);
  private waiters: (() => void)[] = [];

  private constructor(readonly socket: net.Socket) {}

  static async open(target: URL = url): Promise<PageSocket> {
    const url = target;
    const socket = net.connect(Number(url.port), url.hostname);
    await once(socket, 'connect');
    socket.write(
      `GET /socket?token=${url.searchParams.get('token')} HTTP/1.1\r\nHost: ${url.host}\r\nOrigin: http://${url.host}\r\n` +
        `Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n\r\n`,
    );
    const page = new PageSocket(socket);
    // The server may cut the connection (a flood, a breach): that is no error of the test.
    socket.on('error', () => {});
    let handshaken = false;
    socket.on('data', (chunk: Buffer) => {
      page.pending = Buffer.concat([page.pending, chunk]);
      if (!handshaken) {
        const end = page.pending.indexOf('\r\n\r\n');
        if (end < 0) return;
        assert.match(page.pending.subarray(0, end).toString(), /^HTTP\/1.1 101/);
        page.pending = page.pending.subarray(end + 4);
        handshaken = true;
      }
      page.parse();
    });
    return page;
  }

  /** Sends one frame, as a page must (masked, final) unless told otherwise. */
  send(opcode: number, body: Buffer, masked = true): void {
    this.socket.write(frameBytes({ opcode, body, masked }));
  }

  /** Sends the frames as one write. */
  sendFrames(frames: FrameSpec[]): void {
    this.socket.write(Buffer.concat(frames.map(frameBytes)));
  }

  async until(count: (r: Received[]) => boolean): Promise<void> {
    const limit = Date.now() + 10_000;
    while (!count(this.received)) {
      if (Date.now() > limit) throw new Error(`still waiting; received ${JSON.stringify(this.received.map(describe))}`);
      await new Promise<void>((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 100);
      });
    }
  }

  close(): void {
    this.socket.destroy();
  }

  private parse(): void {
    for (;;) {
      if (this.pending.length < 2) return;
      let length = this.pending[1] & 0x7f;
      let offset = 2;
      if (length === 126) {
        if (this.pending.length < 4) return;
        length = this.pending.readUInt16BE(2);
        offset = 4;
      } else if (length === 127) {
        if (this.pending.length < 10) return;
        length = Number(this.pending.readBigUInt64BE(2));
        offset = 10;
      }
      if (this.pending.length < offset + length) return;
      const opcode = this.pending[0] & 0x0f;
      const body = this.pending.subarray(offset, offset + length);
      this.pending = this.pending.subarray(offset + length);
      if (opcode === 1) this.received.push({ text: body.toString() });
      else if (opcode === 2) {
        const metaLength = body.readUInt32LE(0);
        this.received.push({ meta: JSON.parse(body.subarray(4, 4 + metaLength).toString()), accessUnit: Buffer.from(body.subarray(4 + metaLength)) });
      } else if (opcode === 8) this.received.push({ close: body.readUInt16BE(0) });
      for (const waiter of this.waiters.splice(0)) waiter();
    }
  }
}

interface FrameSpec {
  opcode: number;
  body: Buffer;
  fin?: boolean;
  /** The RSV1-3 bits, 0 to 7. */
  rsv?: number;
  masked?: boolean;
  /** The length the header claims, when not the body's. */
  claimedLength?: number;
}

function frameBytes({ opcode, body, fin = true, rsv = 0, masked = true, claimedLength }: FrameSpec): Buffer {
  const length = claimedLength ?? body.length;
  const first = (fin ? 0x80 : 0) | (rsv << 4) | opcode;
  const maskBit = masked ? 0x80 : 0;
  let head: Buffer;
  if (length < 126) head = Buffer.from([first, maskBit | length]);
  else if (length < 65536) {
    head = Buffer.from([first, maskBit | 126, 0, 0]);
    head.writeUInt16BE(length, 2);
  } else {
    head = Buffer.from([first, maskBit | 127, 0, 0, 0, 0, 0, 0, 0, 0]);
    head.writeBigUInt64BE(BigInt(length), 2);
  }
  const mask = masked ? randomBytes(4) : Buffer.alloc(0);
  const payload = Buffer.from(body);
  if (masked) for (let i = 0; i < payload.length; i += 1) payload[i] ^= mask[i & 3];
  return Buffer.concat([head, mask, payload]);
}

const text = (t: string | Buffer, more: Partial<FrameSpec> = {}): FrameSpec => ({ opcode: 1, body: Buffer.from(t), ...more });

/** The types of the messages the echoing agent receives from now on, until stop(). */
function echoes(): { types: string[]; stop: () => void } {
  const types: string[] = [];
  const listener = (s: { text: string }) => types.push(Buffer.from(s.text, 'hex').readUInt16LE(6).toString());
  agent.on('status', listener);
  return { types, stop: () => agent.off('status', listener) };
}

async function until(condition: () => boolean, what: string): Promise<void> {
  for (const end = Date.now() + 10_000; !condition(); ) {
    if (Date.now() > end) throw new Error(`still waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

function describe(r: Received): string {
  if ('text' in r) return JSON.parse(r.text).type;
  if ('meta' in r) return r.meta.key ? 'key' : 'delta';
  return `close ${r.close}`;
}

const frames = (r: Received[]) => r.filter((x) => 'meta' in x).map(describe);

test('frames start at a key frame, for a page that was first and for one that joins late', async () => {
  const first = await PageSocket.open();
  await first.until((r) => r.length >= 1);
  assert.deepEqual(JSON.parse((first.received[0] as { text: string }).text), { type: 'state', paused: false, fps: 60, maxWidth: 1920 });
  let seen = 0;
  agent.on('frame', () => (seen += 1));
  agent.start();
  await first.until((r) => frames(r).length >= 3);
  // The delta frame before the key frame is not sent: nothing could decode it.
  assert.deepEqual(frames(first.received), ['key', 'delta', 'delta']);
  const key = first.received.find((r) => 'meta' in r && r.meta.key) as { meta: FrameMeta; accessUnit: Buffer };
  assert.deepEqual(key.accessUnit, vectorBytes('key_frame.h264'));
  assert.equal(key.meta.encoderName, 'mf-h264-software');
  assert.equal(key.meta.width, 640);
  assert.ok(key.meta.arrivedAt > Date.now() - 60_000 && key.meta.arrivedAt <= Date.now() + 1);

  while (seen < 4) await new Promise((r) => setTimeout(r, 10));
  const late = await PageSocket.open();
  await late.until((r) => frames(r).length >= 3);
  assert.deepEqual(frames(late.received), ['key', 'delta', 'delta']);
  first.close();
  late.close();
});

test('controls from the page reach the agent and every page hears the new state', async () => {
  const page = await PageSocket.open();
  const echoed: string[] = [];
  agent.on('status', (s) => echoed.push(Buffer.from(s.text, 'hex').readUInt16LE(6).toString()));
  page.send(1, Buffer.from(JSON.stringify({ command: 'pause' })));
  page.send(1, Buffer.from(JSON.stringify({ command: 'configure', fps: 12, maxWidth: 800 })));
  page.send(1, Buffer.from(JSON.stringify({ command: 'configure', fps: 100000, maxWidth: 'wide' })));
  page.send(1, Buffer.from('not json'));
  page.send(1, Buffer.from(JSON.stringify({ command: 'keyFrame' })));
  page.send(1, Buffer.from(JSON.stringify({ command: 'start' })));
  await page.until((r) => r.filter((x) => 'text' in x && JSON.parse(x.text).type === 'state').length >= 6);
  const states = page.received.filter((x) => 'text' in x).map((x) => JSON.parse((x as { text: string }).text));
  assert.deepEqual(states[3], { type: 'state', paused: true, fps: 12, maxWidth: 800 });
  assert.deepEqual(states.at(-1), { type: 'state', paused: false, fps: 12, maxWidth: 800 });
  const deadline = Date.now() + 10_000;
  while (echoed.length < 7 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
  // Pause; Configure and RequestKeyFrame for each configure, the out-of-range one unchanged;
  // RequestKeyFrame; Start.
  assert.deepEqual(echoed.slice(0, 7), ['4', '2', '5', '2', '5', '5', '3']);
  page.close();
});

const closeBody = (code: number, reason = '') => {
  const body = Buffer.alloc(2 + Buffer.byteLength(reason));
  body.writeUInt16BE(code);
  body.write(reason, 2);
  return body;
};

const breaches: [string, FrameSpec[], number][] = [
  ['an unmasked frame', [text('{}', { masked: false })], 1002],
  ['a text above 4 KiB', [text(Buffer.alloc(5000, 0x20))], 1009],
  ['a text of 4 KiB in fragments of 1 KiB and more', [0, 1, 2, 3, 4].map((i) => text(Buffer.alloc(1024, 0x20), { opcode: i ? 0 : 1, fin: i === 4 })), 1009],
  ['a length of 2^40 in the header', [text('', { claimedLength: 2 ** 40 })], 1009],
  ['a binary frame', [{ opcode: 2, body: Buffer.from([1, 2, 3]) }], 1003],
  ['a 4 KiB ping', [{ opcode: 9, body: Buffer.alloc(4096) }], 1002],
  ['a ping of 126 bytes', [{ opcode: 9, body: Buffer.alloc(126) }], 1002],
  ['a ping in fragments', [{ opcode: 9, body: Buffer.from('a'), fin: false }], 1002],
  ['RSV1 on a text', [text('{"command":"keyFrame"}', { rsv: 4 })], 1002],
  ['RSV2 on a text', [text('{"command":"keyFrame"}', { rsv: 2 })], 1002],
  ['RSV3 on a ping', [{ opcode: 9, body: Buffer.from('a'), rsv: 1 }], 1002],
  ['an opcode that does not exist', [{ opcode: 3, body: Buffer.from('a') }], 1002],
  ['a continuation with nothing to continue', [text('a', { opcode: 0 })], 1002],
  ['text that is not UTF-8', [text(Buffer.from([0x7b, 0xff, 0xfe, 0x7d]))], 1007],
  ['an overlong UTF-8 encoding', [text(Buffer.from([0xc0, 0x80]))], 1007],
  ['a UTF-16 surrogate in UTF-8', [text(Buffer.from([0xed, 0xa0, 0x80]))], 1007],
  ['UTF-8 cut between fragments and never finished', [text(Buffer.from([0xe2, 0x82]), { fin: false }), text(Buffer.from('x'), { opcode: 0 })], 1007],
  ['a close whose reason is not UTF-8', [{ opcode: 8, body: Buffer.concat([closeBody(1000), Buffer.from([0xff])]) }], 1007],
  ['a close with a code no page may send', [{ opcode: 8, body: closeBody(999) }], 1002],
  ['a close of one byte', [{ opcode: 8, body: Buffer.from([3]) }], 1002],
];

test('a frame that breaks the protocol closes the connection with the code that names it', async () => {
  for (const [name, frames, code] of breaches) {
    const page = await PageSocket.open();
    await page.until((r) => r.length >= 1);
    page.sendFrames(frames);
    await page.until((r) => r.some((x) => 'close' in x));
    assert.deepEqual(page.received.find((x) => 'close' in x), { close: code }, name);
    page.close();
  }
  await until(() => server.viewerCount === 0, 'the pages to be gone');
});

test('text that is no command is ignored; a command in fragments is obeyed', async () => {
  const page = await PageSocket.open();
  await page.until((r) => r.length >= 1);
  const heard = echoes();
  const ignored = ['null', '[]', '"pause"', '1', 'true', '', ' ', '{', '{"command":{}}', '{"command":null}', '{"command":"toString"}',
    '{"command":"constructor"}', '{"command":"__proto__"}', '{"__proto__":{"command":"pause"}}', '{"command":["pause"]}',
    '{"command":"Pause"}', '\u0000', '{"command":"pause"'];
  page.sendFrames(ignored.map((t) => text(t)));
  // Configure with no field in range keeps the settings and sends them again, with a key frame.
  page.sendFrames([text('{"command":"configure","fps":null,"maxWidth":-1}'), text('{"command":"configure","fps":1e400,"maxWidth":16.5}')]);
  page.sendFrames([text('{"command":"key', { fin: false }), text('Frame"}', { opcode: 0 })]);
  await until(() => heard.types.length >= 5, 'the agent to hear the commands');
  await new Promise((r) => setTimeout(r, 100));
  heard.stop();
  assert.deepEqual(heard.types, ['2', '5', '2', '5', '5']);
  assert.deepEqual(server.settings.config, { ...DEFAULT_STREAM_CONFIG, fps: 12, maxWidth: 800 });
  assert.equal(server.settings.paused, false);
  page.close();
});

test('nothing is obeyed after the close handshake', async () => {
  const page = await PageSocket.open();
  await page.until((r) => r.length >= 1);
  const heard = echoes();
  page.sendFrames([{ opcode: 8, body: closeBody(1000) }, text('{"command":"pause"}'), text('{"command":"configure","fps":7}')]);
  await page.until((r) => r.some((x) => 'close' in x));
  assert.deepEqual(page.received.find((x) => 'close' in x), { close: 1000 });
  // A later command from another page is heard: the agent heard nothing before it.
  const other = await PageSocket.open();
  other.send(1, Buffer.from('{"command":"keyFrame"}'));
  await until(() => heard.types.includes('5'), 'the other page\'s key frame request');
  heard.stop();
  assert.deepEqual(heard.types.filter((t) => t !== '5'), []);
  assert.equal(server.settings.paused, false);
  page.close();
  other.close();
});

test('pings: each answered, and a flood from pages that read nothing cut off', async (t) => {
  const page = await PageSocket.open();
  await page.until((r) => r.length >= 1);
  const pongs: Buffer[] = [];
  page.socket.on('data', (chunk: Buffer) => {
    if (chunk[0] === 0x8a) pongs.push(chunk);
  });
  page.send(9, Buffer.from('hello'));
  await until(() => pongs.length > 0, 'a pong');
  assert.equal(pongs[0].subarray(2).toString(), 'hello');
  page.close();
  await until(() => server.viewerCount === 0, 'the page to be gone');

  const before = process.memoryUsage().rss;
  const flooders = await Promise.all([0, 1, 2, 3].map(() => PageSocket.open()));
  await until(() => server.viewerCount === 4, 'four pages');
  const ping = frameBytes({ opcode: 9, body: Buffer.alloc(125, 0x61) });
  const burst = Buffer.concat(Array.from({ length: 2000 }, () => ping));
  for (const flooder of flooders) {
    flooder.socket.pause(); // reads nothing, so that the pongs pile up on the server
    for (let i = 0; i < 50 && flooder.socket.writable; i += 1) flooder.socket.write(burst);
  }
  await until(() => server.viewerCount === 0, 'the flooding pages to be cut off');
  t.diagnostic(`4 pages sending up to 100000 pings each without reading: cut off; resident ${(before / 2 ** 20).toFixed(0)} -> ${(process.memoryUsage().rss / 2 ** 20).toFixed(0)} MiB`);
  for (const flooder of flooders) flooder.close();
});

test('pages past the limit are refused, and every page that goes is forgotten', async () => {
  const pages: PageSocket[] = [];
  for (let i = 0; i < 16; i += 1) pages.push(await PageSocket.open());
  await until(() => server.viewerCount === 16, 'sixteen pages');
  const socket = net.connect(Number(url.port), url.hostname);
  await once(socket, 'connect');
  socket.write(
    `GET /socket?token=${url.searchParams.get('token')} HTTP/1.1\r\nHost: ${url.host}\r\nOrigin: http://${url.host}\r\n` +
      `Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n\r\n`,
  );
  const [answer] = (await once(socket, 'data')) as [Buffer];
  assert.match(answer.toString(), /^HTTP\/1.1 503 /);
  socket.destroy();
  // Half of them reset, half of them close in order.
  pages.forEach((page, i) => (i % 2 ? page.socket.resetAndDestroy() : page.sendFrames([{ opcode: 8, body: closeBody(1000) }])));
  await until(() => server.viewerCount === 0, 'the pages to be forgotten');
  for (const page of pages) page.close();
});

test('close() ends every connection although no page answers its close', async (t) => {
  const own = new LiveServer(agent, { config: { ...DEFAULT_STREAM_CONFIG } });
  const ownUrl = new URL(await own.listen());
  const pages = await Promise.all([0, 1, 2].map(() => PageSocket.open(ownUrl)));
  await until(() => own.viewerCount === 3, 'three pages');
  for (const page of pages) page.socket.pause(); // never reads the close, never answers it
  // A connection that sent half a request, and one that sent nothing.
  const idle = [`GET / HTTP/1.1\r\nHo`, ''].map((bytes) => {
    const socket = net.connect(Number(ownUrl.port), ownUrl.hostname);
    socket.on('connect', () => socket.write(bytes));
    return socket;
  });
  await Promise.all(idle.map((socket) => once(socket, 'connect')));
  const started = performance.now();
  await own.close();
  t.diagnostic(`close() with 3 pages that never answer and 2 idle connections: ${(performance.now() - started).toFixed(0)} ms`);
  assert.equal(own.viewerCount, 0);
  for (const page of pages) page.close();
  for (const socket of idle) socket.destroy();
});
