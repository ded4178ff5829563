// Runs the reader's fuzz target under Jazzer.js (libFuzzer inside Node.js), on the code of
// dist/src/ only, from the seed corpus and the inputs of findings already fixed:
//
//   node dist/fuzz/run.js [SECONDS] [LIBFUZZER-OPTION...]     (default 30 s)
//   node dist/fuzz/run.js --coverage                            the lines the corpus reaches
//
// FUZZ_BUILD_DIR (default build/fuzz, from the repository's root, as for scripts/fuzz.sh) holds
// the grown corpus (fuzz-corpus/node_messages), the inputs of findings (fuzz-artifacts/
// node_messages-*) and the coverage report (node-coverage/). Options after SECONDS go to
// libFuzzer. Exits with Jazzer's status: non-zero on a finding.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { ensureFuzzerAddonLoads } from './addon-compat.js';

const TARGET_NAME = 'node_messages';
const here = path.dirname(fileURLToPath(import.meta.url));
const client = path.resolve(here, '../..');
const repository = path.resolve(client, '../..');
const build = path.resolve(repository, process.env.FUZZ_BUILD_DIR ?? 'build/fuzz');
const corpus = path.join(build, 'fuzz-corpus', TARGET_NAME);
const artifacts = path.join(build, 'fuzz-artifacts');
const seeds = ['seeds', 'regressions'].map((d) => path.join(client, 'fuzz', d)).filter((d) => existsSync(d));

function jazzerCli(): string {
  const require = createRequire(import.meta.url);
  const manifest = require.resolve('@jazzer.js/core/package.json');
  const { bin } = require(manifest) as { bin: Record<string, string> };
  return path.join(path.dirname(manifest), bin.jazzer);
}

const args = process.argv.slice(2);
const coverage = args[0] === '--coverage';
const seconds = !coverage && /^\d+$/.test(args[0] ?? '') ? args.shift()! : '30';
if (coverage) args.shift();

ensureFuzzerAddonLoads();
mkdirSync(corpus, { recursive: true });
mkdirSync(artifacts, { recursive: true });
const common = [path.join(here, 'message-reader.fuzz.js'), corpus, ...seeds, '--sync', '-i', `${path.join(client, 'dist', 'src')}/`];
const jazzer = coverage
  ? [...common, '-m', 'regression', '--coverage', '--cov_dir', path.join(build, 'node-coverage'), '--cov_reporters', 'text']
  : [
      ...common,
      '--timeout',
      '10000',
      '--',
      `-max_total_time=${seconds}`,
      '-print_final_stats=1',
      `-dict=${path.join(repository, 'fuzz', 'messages.dict')}`,
      `-artifact_prefix=${path.join(artifacts, `${TARGET_NAME}-`)}`,
      ...args,
    ];
const run = spawnSync(process.execPath, [jazzerCli(), ...jazzer], { cwd: client, stdio: 'inherit' });
process.exit(run.status ?? 1);
