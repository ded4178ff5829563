#!/usr/bin/env node
// media-agent-live: starts the agent in streaming mode and the live view's server, prints the
// page's address, and runs until Ctrl-C (or SIGTERM) or until the agent fails. On Ctrl-C it
// stops the agent in order (Stop, then its input closed) and closes every page's connection at
// the same time, and ends within two seconds whatever the agent and the pages do.
import { execFile } from 'node:child_process';
import { parseArgs } from 'node:util';

import { StreamingAgent } from '../agent.js';
import { DEFAULT_STREAM_CONFIG, StreamConfig } from '../wire.js';
import { LiveServer, isLoopback } from './server.js';

const usage = `usage: media-agent-live [--agent PATH] [--host ADDRESS] [--port N] [--monitor N] [--fps N]
                        [--max-width N] [--bitrate KBITS] [--keyframe-ms N]
The agent is --agent, else $MEDIA_AGENT_PATH, else media-agent on PATH. The server listens on
127.0.0.1 (any free port) unless told; open the printed address, token included, in a browser
with WebCodecs (Chromium, Chrome, Edge).`;

// The agent's share of the two seconds: Stop and the end of its input, then SIGTERM and, a
// second later, SIGKILL (see StreamingAgent.stop()).
const STOP_TIMEOUT_MS = 700;
const SELF_TEST_TIMEOUT_MS = 20_000;

/** The line that `media-agent --self-test` prints, else the last it wrote, else how it ended. */
function runSelfTest(agentPath: string): Promise<string> {
  return new Promise((resolve) => {
    execFile(agentPath, ['--self-test'], { timeout: SELF_TEST_TIMEOUT_MS, maxBuffer: 1024 * 1024 }, (error, stdout, stderr) => {
      const lines = `${stdout}\n${stderr}`.split('\n').map((l) => l.trim()).filter(Boolean);
      const line = lines.find((l) => l.startsWith('SELFTEST')) ?? lines.at(-1);
      if (line) return resolve(line);
      if (!error) return resolve('--self-test printed nothing');
      const how = typeof error.code === 'number' ? `exit code ${error.code}` : error.signal ? `killed by signal ${error.signal}` : error.message;
      resolve(`--self-test printed nothing: ${how}`);
    });
  });
}

function whole(name: string, text: string | undefined, fallback: number): number {
  if (text === undefined) return fallback;
  const value = Number(text);
  if (!Number.isInteger(value) || value < 0) throw new Error(`--${name} takes a whole number, not ${text}`);
  return value;
}

async function main(): Promise<number> {
  let values;
  try {
    ({ values } = parseArgs({
      options: {
        agent: { type: 'string' },
        host: { type: 'string' },
        port: { type: 'string' },
        monitor: { type: 'string' },
        fps: { type: 'string' },
        'max-width': { type: 'string' },
        bitrate: { type: 'string' },
        'keyframe-ms': { type: 'string' },
        help: { type: 'boolean' },
      },
    }));
  } catch (error) {
    process.stderr.write(`${(error as Error).message}\n${usage}\n`);
    return 2;
  }
  if (values.help) {
    process.stdout.write(`${usage}\n`);
    return 0;
  }
  let config: StreamConfig;
  let port: number;
  try {
    config = {
      ...DEFAULT_STREAM_CONFIG,
      monitor: whole('monitor', values.monitor, DEFAULT_STREAM_CONFIG.monitor),
      fps: whole('fps', values.fps, 30),
      maxWidth: whole('max-width', values['max-width'], 1280),
      bitrateKbps: whole('bitrate', values.bitrate, 6000),
      keyFrameIntervalMs: whole('keyframe-ms', values['keyframe-ms'], 2000),
      flags: 0,
    };
    port = whole('port', values.port, 0);
  } catch (error) {
    process.stderr.write(`${(error as Error).message}\n${usage}\n`);
    return 2;
  }
  const host = values.host ?? '127.0.0.1';
  if (!isLoopback(host))
    process.stderr.write(`media-agent-live: listening on ${host}: anyone who can reach it and has the address sees the desktop\n`);

  const stopping = new AbortController();
  const agentPath = values.agent ?? process.env.MEDIA_AGENT_PATH ?? 'media-agent';
  let agent: StreamingAgent;
  try {
    agent = await StreamingAgent.launch({ agentPath, signal: stopping.signal, stopTimeoutMs: STOP_TIMEOUT_MS });
  } catch (error) {
    process.stderr.write(`media-agent-live: ${(error as Error).message}\n`);
    return 1;
  }
  const server = new LiveServer(agent, { host, port, config, selfTest: () => runSelfTest(agentPath) });
  try {
    const url = await server.listen();
    process.stdout.write(`media-agent-live: ${url}\n`);
  } catch (error) {
    process.stderr.write(`media-agent-live: cannot listen on ${host}:${port}: ${(error as Error).message}\n`);
    await agent.stop();
    return 1;
  }
  agent.configure(config);
  agent.start();

  const failed = new Promise<number>((resolve) =>
    agent.once('failure', (failure) => {
      process.stderr.write(`media-agent-live: ${failure.message}\n`);
      resolve(1);
    }),
  );
  const interrupted = new Promise<number>((resolve) => {
    for (const signal of ['SIGINT', 'SIGTERM'] as const) process.once(signal, () => resolve(0));
  });
  const code = await Promise.race([failed, interrupted]);
  stopping.abort();
  const [report] = await Promise.all([agent.stop(), server.close()]);
  process.stderr.write(`media-agent-live: the agent ended: ${report.text}\n`);
  return code;
}

// Ended here rather than when the event loop empties: a self-test still running must not hold
// the exit back.
process.exit(await main());
