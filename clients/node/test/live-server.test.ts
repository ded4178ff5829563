// The live view's server refuses what is not its own page or socket: a missing or wrong token,
// another Host, another Origin, any other path; and no request-target or malformed request,
// sent as raw bytes, ends it.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { request } from 'node:http';
import * as net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { StreamingAgent } from '../src/agent.js';
import { LiveServer } from '../src/live/server.js';
import { DEFAULT_STREAM_CONFIG } from '../src/wire.js';

const fake = path.join(path.dirname(fileURLToPath(import.meta.url)), 'support', 'fake-agent.js');
let agent: StreamingAgent;
let server: LiveServer;
let host: string;
let token: string;

before(async () => {
  agent = await StreamingAgent.launch({ agentPath: process.execPath, args: [fake, 'echo'] });
  server = new LiveServer(agent, { config: { ...DEFAULT_STREAM_CONFIG } });
  const url = new URL(await server.listen());
  host = url.host;
  token = url.searchParams.get('token')!;
});

after(async () => {
  await server.close();
  await agent.stop();
});

interface Reply {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

function get(pathAndQuery: string, headers: Record<string, string>): Promise<Reply> {
  const [hostname, port] = [host.split(':')[0], Number(host.split(':')[1])];
  return new Promise((resolve, reject) => {
    const req = request({ hostname, port, path: pathAndQuery, headers, setHost: false }, (res) => {
      let body = '';
      res.on('data', (c) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode!, headers: res.headers, body }));
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode!, headers: res.headers, body: '' });
    });
    req.on('error', reject);
    req.end();
  });
}

const upgrade = () => ({
  Connection: 'Upgrade',
  Upgrade: 'websocket',
  'Sec-WebSocket-Version': '13',
  'Sec-WebSocket-Key': randomBytes(16).toString('base64'),
});

test('the page and the socket answer only their own host, origin and token', async () => {
  const own = { Host: host };
  const origin = { Origin: `http://${host}` };
  const localhostName = `localhost:${host.split(':')[1]}`;
  // The token with its last character changed, whatever that character is.
  const wrongToken = token.slice(0, -1) + (token.endsWith('x') ? 'y' : 'x');
  const cases: [string, string, Record<string, string>, number, RegExp?][] = [
    ['the page with the token', `/?token=${token}`, own, 200, /<canvas id="view"/],
    ['the page by the name localhost', `/?token=${token}`, { Host: localhostName }, 200],
    ['the page without a token', '/', own, 403, /token is missing or wrong/],
    ['the page with a wrong token', `/?token=${wrongToken}`, own, 403, /token/],
    ['the page with a longer token', `/?token=${token}x`, own, 403, /token/],
    ['the page under another host name (DNS rebinding)', `/?token=${token}`, { Host: `evil.example:${host.split(':')[1]}` }, 403, /host/],
    ['the page fetched by another site', `/?token=${token}`, { ...own, Origin: 'http://evil.example' }, 403, /other sites/],
    ['any other path', `/favicon.ico?token=${token}`, own, 404],
    ['the page\'s own script as a path', `/webcodecs.js?token=${token}`, own, 404],
    ['the socket from its page', `/socket?token=${token}`, { ...own, ...origin, ...upgrade() }, 101],
    ['the socket without a token', '/socket', { ...own, ...origin, ...upgrade() }, 403, /token/],
    ['the socket from another origin', `/socket?token=${token}`, { ...own, Origin: 'http://127.0.0.1:1', ...upgrade() }, 403, /other sites/],
    ['the socket with no origin', `/socket?token=${token}`, { ...own, ...upgrade() }, 403, /other sites/],
    ['the socket under another host', `/socket?token=${token}`, { Host: 'evil.example', ...origin, ...upgrade() }, 403, /host/],
  ];
  for (const [name, pathAndQuery, headers, status, body] of cases) {
    const reply = await get(pathAndQuery, headers);
    assert.equal(reply.status, status, name);
    if (body) assert.match(reply.body, body, name);
  }
});

test('the page forbids other scripts, framing and referrers', async () => {
  const reply = await get(`/?token=${token}`, { Host: host });
  const policy = String(reply.headers['content-security-policy']);
  assert.match(policy, /default-src 'none'/);
  assert.match(policy, /script-src 'nonce-[^']+'/);
  assert.match(policy, new RegExp(`connect-src ws://${host}`));
  assert.match(policy, /frame-ancestors 'none'/);
  assert.equal(reply.headers['referrer-policy'], 'no-referrer');
  const nonce = /nonce-([^']+)'/.exec(policy)![1];
  assert.ok(reply.body.includes(`<script type="module" nonce="${nonce}">`));
});

/** Sends `bytes` on a connection of its own and returns the status of the answer (0: none). */
async function rawStatus(bytes: string): Promise<number> {
  const socket = net.connect(Number(host.split(':')[1]), host.split(':')[0]);
  await once(socket, 'connect');
  socket.write(bytes);
  let answer = '';
  await new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, 5000);
    const done = () => {
      clearTimeout(timer);
      resolve();
    };
    socket.on('data', (chunk) => {
      answer += chunk.toString('latin1');
      if (answer.includes('\r\n')) done();
    });
    socket.on('close', done);
  });
  socket.destroy();
  return Number(/^HTTP\/1\.1 (\d{3})/.exec(answer)?.[1] ?? 0);
}

test('no request-target or malformed request ends the server', async () => {
  const own = `Host: ${host}\r\n`;
  const ws = `Origin: http://${host}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n` +
    `Sec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n`;
  const cases: [string, string, number][] = [
    ['GET // without a token', `GET // HTTP/1.1\r\n${own}\r\n`, 404],
    ['GET /// without a token', `GET /// HTTP/1.1\r\n${own}\r\n`, 404],
    ['GET /\\ without a token', `GET /\\ HTTP/1.1\r\n${own}\r\n`, 404],
    ['GET // with the token', `GET //?token=${token} HTTP/1.1\r\n${own}\r\n`, 404],
    ['GET * ', `GET * HTTP/1.1\r\n${own}\r\n`, 404],
    ['an absolute-form target', `GET http://${host}/?token=${token} HTTP/1.1\r\n${own}\r\n`, 404],
    ['a broken percent-escape in the path', `GET /%zz%?token=${token} HTTP/1.1\r\n${own}\r\n`, 404],
    ['a broken percent-escape in the token', `GET /?token=%E0%A4%A HTTP/1.1\r\n${own}\r\n`, 403],
    ['a second ? before the token', `GET /??token=${token} HTTP/1.1\r\n${own}\r\n`, 403],
    ['a POST of the page', `POST /?token=${token} HTTP/1.1\r\n${own}Content-Length: 0\r\n\r\n`, 404],
    ['no Host', `GET /?token=${token} HTTP/1.1\r\n\r\n`, 400],
    ['an HTTP/1.0 request without Host', `GET /?token=${token} HTTP/1.0\r\n\r\n`, 403],
    ['a 20 KiB header', `GET /?token=${token} HTTP/1.1\r\n${own}X-Long: ${'a'.repeat(20_000)}\r\n\r\n`, 431],
    ['bytes that are no HTTP', 'hello\r\n\r\n', 400],
    ['the upgrade of //', `GET // HTTP/1.1\r\n${own}${ws}\r\n`, 404],
    ['the upgrade of /\\ with the token', `GET /\\?token=${token} HTTP/1.1\r\n${own}${ws}\r\n`, 404],
    ['the upgrade of the socket with a malformed key', `GET /socket?token=${token} HTTP/1.1\r\n${own}${ws.replace(/Key: .*/, 'Key: short')}\r\n`, 400],
    ['the upgrade of the socket by POST', `POST /socket?token=${token} HTTP/1.1\r\n${own}${ws}\r\n`, 405],
  ];
  for (const [name, bytes, status] of cases) assert.equal(await rawStatus(bytes), status, name);
  // A connection reset in the middle of an upgrade, and one that sends half a request.
  for (const half of [`GET /socket?token=${token} HTTP/1.1\r\n${own}${ws}\r\n`, `GET / HTTP/1.1\r\nHo`]) {
    const socket = net.connect(Number(host.split(':')[1]), host.split(':')[0]);
    await once(socket, 'connect');
    socket.write(half);
    socket.resetAndDestroy();
  }
  const reply = await get(`/?token=${token}`, { Host: host });
  assert.equal(reply.status, 200, 'the server still answers');
  assert.ok(agent.start(), 'the agent still runs');
});
