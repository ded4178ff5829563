// The live view's server refuses what is not its own page or socket: a missing or wrong token,
// another Host, another Origin, any other path.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { request } from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { StreamingAgent } from '../src/agent.js';
import { LiveServer } from '../src/live/server.js';
import { acceptKey } from '../src/live/websocket.js';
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

test('the handshake key is answered as RFC 6455 computes it', () => {
  assert.equal(acceptKey('dGhlIHNhbXBsZSBub25jZQ=='), 's3pPLMBiTxaQ9kYGzzhZRbK+xOo=');
});
