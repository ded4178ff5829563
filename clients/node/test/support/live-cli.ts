// media-agent-live as a user runs it, in a process group of its own as a shell puts a command,
// with the stand-in agent (fake-agent.ts, through a small executable script, since the live
// view takes a program) or the real one.
import { ChildProcess, spawn } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const LIVE_CLI = path.join(here, '..', '..', 'src', 'live', 'cli.js');

/** An executable that runs the stand-in agent in `scenario`, with its arguments after it. */
export function standInProgram(scenario: string): { program: string; remove: () => void } {
  const dir = mkdtempSync(path.join(tmpdir(), 'stand-in-agent-'));
  const program = path.join(dir, 'media-agent');
  writeFileSync(program, `#!/bin/sh\nexec '${process.execPath}' '${path.join(here, 'fake-agent.js')}' ${scenario} "$@"\n`);
  chmodSync(program, 0o755);
  return { program, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export interface LiveRun {
  child: ChildProcess;
  url: string;
  /** All it has written to its standard error so far. */
  errors(): string;
  /** Resolves with its exit code once it has ended. */
  ended: Promise<number | null>;
}

export async function startLive(agentPath: string, args: string[] = [], env: NodeJS.ProcessEnv = process.env): Promise<LiveRun> {
  const child = spawn(process.execPath, [LIVE_CLI, '--agent', agentPath, ...args], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let errors = '';
  child.stderr!.on('data', (chunk: Buffer) => (errors += chunk.toString()));
  const ended = once(child, 'exit').then(([code]) => code as number | null);
  const line = await Promise.race([
    once(child.stdout!, 'data').then(([chunk]) => (chunk as Buffer).toString()),
    ended.then((code) => {
      throw new Error(`media-agent-live ended (${code}) before printing its address: ${errors}`);
    }),
  ]);
  return { child, url: /http:\/\/\S+/.exec(line)![0], errors: () => errors, ended };
}
