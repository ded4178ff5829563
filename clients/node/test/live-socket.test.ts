// The live view's socket as a page sees it: frames start at a key frame, both for a page that
// was there first and for one that joins late, controls reach the agent, and a frame that
// breaks the rules (unmasked, too large) closes the connection.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import * as net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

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

  private constructor(private readonly socket: net.Socket) {}

  static async open(): Promise<PageSocket> {
    const socket = net.connect(Number(url.port), url.hostname);
    await once(socket, 'connect');
    socket.write(
      `GET /socket?token=${url.searchParams.get('token')} HTTP/1.1\r\nHost: ${url.host}\r\nOrigin: http://${url.host}\r\n` +
        `Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n\r\n`,
    );
    const page = new PageSocket(socket);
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

  /** Sends one frame as a page must: masked. */
  send(opcode: number, body: Buffer, masked = true): void {
    const mask = masked ? randomBytes(4) : Buffer.alloc(0);
    const head = body.length < 126 ? Buffer.from([0x80 | opcode, (masked ? 0x80 : 0) | body.length]) : Buffer.from([0x80 | opcode, (masked ? 0x80 : 0) | 126, body.length >> 8, body.length & 255]);
    const payload = Buffer.from(body);
    if (masked) for (let i = 0; i < payload.length; i += 1) payload[i] ^= mask[i & 3];
    this.socket.write(Buffer.concat([head, mask, payload]));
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

const breaches: [string, (page: PageSocket) => void, number][] = [
  ['an unmasked frame', (page) => page.send(1, Buffer.from('{}'), false), 1002],
  ['a frame above 4 KiB', (page) => page.send(1, Buffer.alloc(5000, 0x20)), 1009],
  ['a binary frame', (page) => page.send(2, Buffer.from([1, 2, 3])), 1003],
];

for (const [name, breach, code] of breaches) {
  test(`${name} closes the connection`, async () => {
    const page = await PageSocket.open();
    await page.until((r) => r.length >= 1);
    breach(page);
    await page.until((r) => r.some((x) => 'close' in x));
    assert.deepEqual(page.received.find((x) => 'close' in x), { close: code });
    page.close();
  });
}
