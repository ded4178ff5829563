// Runs one of the client's fuzz targets under Jazzer.js (libFuzzer inside Node.js), on the code
// of dist/src/ only, from its seed corpus and the inputs of its findings already fixed:
//
//   node dist/fuzz/run.js [TARGET] [SECONDS] [LIBFUZZER-OPTION...]   (default node_messages, 30 s)
//   node dist/fuzz/run.js [TARGET] --coverage                          the lines its corpus reaches
//
// The targets: node_messages, the reader of the agent's output (message-reader.fuzz.ts); node_live,
// the live server's handling of requests and of a page's messages (live-server.fuzz.ts).
// FUZZ_BUILD_DIR (default build/fuzz, from the repository's root, as for scripts/fuzz.sh) holds
// the grown corpus (fuzz-corpus/TARGET), the inputs of findings (fuzz-artifacts/TARGET-*) and
// the coverage report (node-coverage/TARGET). Options after SECONDS go to libFuzzer. Exits with
// Jazzer's status: non-zero on a finding.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { ensureFuzzerAddonLoads } from './addon-compat.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const client = path.resolve(here, '../..');
const repository = path.resolve(client, '../..');

/** Each target: its module, its seed folders (of clients/node/fuzz/) and its dictionary. */
const TARGETS: Record<string, { module: string; seeds: string[]; dictionary: string }> = {
  node_messages: {
    module: 'message-reader.fuzz.js',
    seeds: ['seeds', 'regressions'],
    dictionary: path.join(repository, 'fuzz', 'messages.dict'),
  },
  node_live: {
    module: 'live-server.fuzz.js',
    seeds: ['live-seeds', 'live-regressions'],
    dictionary: path.join(client, 'fuzz', 'live.dict'),
  },
};

function jazzerCli(): string {
  const require = createRequire(import.meta.url);
  const manifest = require.resolve('@jazzer.js/core/package.json');
  const { bin } = require(manifest) as { bin: Record<string, string> };
  return path.join(path.dirname(manifest), bin.jazzer);
}

const args = process.argv.slice(2);
const targetName = (args[0] ?? '') in TARGETS ? args.shift()! : 'node_messages';
const target = TARGETS[targetName];
const build = path.resolve(repository, process.env.FUZZ_BUILD_DIR ?? 'build/fuzz');
const corpus = path.join(build, 'fuzz-corpus', targetName);
const artifacts = path.join(build, 'fuzz-artifacts');
const seeds = target.seeds.map((d) => path.join(client, 'fuzz', d)).filter((d) => existsSync(d));
const coverage = args[0] === '--coverage';
const seconds = !coverage && /^\d+$/.test(args[0] ?? '') ? args.shift()! : '30';
if (coverage) args.shift();

ensureFuzzerAddonLoads();
mkdirSync(corpus, { recursive: true });
mkdirSync(artifacts, { recursive: true });
const common = [path.join(here, target.module), corpus, ...seeds, '--sync', '-i', `${path.join(client, 'dist', 'src')}/`];
const jazzer = coverage
  ? [...common, '-m', 'regression', '--coverage', '--cov_dir', path.join(build, 'node-coverage', targetName), '--cov_reporters', 'text']
  : [
      ...common,
      '--timeout',
      '10000',
      '--',
      `-max_total_time=${seconds}`,
      '-print_final_stats=1',
      `-dict=${target.dictionary}`,
      `-artifact_prefix=${path.join(artifacts, `${targetName}-`)}`,
      ...args,
    ];
const run = spawnSync(process.execPath, [jazzerCli(), ...jazzer], { cwd: client, stdio: 'inherit' });
process.exit(run.status ?? 1);
