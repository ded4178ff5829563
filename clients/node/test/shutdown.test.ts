// media-agent-live on Ctrl-C and SIGTERM, sent to its process group as a terminal sends them:
// the agent, in a group of its own, gets no signal but an orderly Stop; pages that never answer
// the close and connections that never finish a request do not hold the exit back; an agent
// that ignores Stop and SIGTERM is killed. The figures are the times from the signal to the
// exit; the bound the live view keeps is two seconds.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { once } from 'node:events';
import * as net from 'node:net';
import { performance } from 'node:perf_hooks';
import { test } from 'node:test';

import { standInProgram, startLive } from './support/live-cli.js';

/** A page's socket that completes the handshake and then reads nothing, not even the close. */
async function deafPage(url: URL): Promise<net.Socket> {
  const socket = net.connect(Number(url.port), url.hostname);
  socket.on('error', () => {});
  await once(socket, 'connect');
  socket.write(
    `GET /socket?token=${url.searchParams.get('token')} HTTP/1.1\r\nHost: ${url.host}\r\nOrigin: http://${url.host}\r\n` +
      `Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${randomBytes(16).toString('base64')}\r\n\r\n`,
  );
  await once(socket, 'data');
  socket.pause();
  return socket;
}

const cases: { name: string; scenario: string; signal: NodeJS.Signals; agentEnded: RegExp }[] = [
  { name: 'Ctrl-C', scenario: 'frames-on-start', signal: 'SIGINT', agentEnded: /the agent ended: exit code 0$/m },
  { name: 'SIGTERM', scenario: 'frames-on-start', signal: 'SIGTERM', agentEnded: /the agent ended: exit code 0$/m },
  {
    name: 'Ctrl-C with an agent deaf to Stop and SIGTERM',
    scenario: 'deaf',
    signal: 'SIGINT',
    agentEnded: /the agent ended: did not end after Stop; ended it: killed by signal SIGKILL$/m,
  },
];

for (const { name, scenario, signal, agentEnded } of cases) {
  test(`${name} ends media-agent-live although its pages never answer the close`, async (t) => {
    const agent = standInProgram(scenario);
    t.after(agent.remove);
    const live = await startLive(agent.program);
    const url = new URL(live.url);
    const sockets = await Promise.all([0, 1, 2].map(() => deafPage(url)));
    const half = net.connect(Number(url.port), url.hostname, () => half.write('GET / HTTP/1.1\r\nHo'));
    half.on('error', () => {});
    await once(half, 'connect');
    const sent = performance.now();
    process.kill(-live.child.pid!, signal);
    const limit = new Promise<'running'>((resolve) => setTimeout(() => resolve('running'), 5000).unref());
    const outcome = await Promise.race([live.ended, limit]);
    const took = performance.now() - sent;
    if (outcome === 'running') live.child.kill('SIGKILL');
    for (const socket of [...sockets, half]) socket.destroy();
    t.diagnostic(`${name}: ended ${took.toFixed(0)} ms after the signal`);
    assert.equal(outcome, 0, `still running 5 s after ${signal}: ${live.errors()}`);
    assert.match(live.errors(), agentEnded);
  });
}
