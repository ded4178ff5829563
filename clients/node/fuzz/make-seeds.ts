// Writes the seed corpus of the reader's fuzz target (fuzz/seeds/) from the shared message
// vectors of tests/vectors, the agent's real messages: a session whole and cut in pieces, each
// fault the reader tells after a good start, and streams that end inside a message. The files
// are small and checked in; run this again (npm run fuzz:seeds) only to change them.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { vectorBytes, vectorEntries } from '../test/support/vectors.js';
import { chunkedInput } from './chunking.js';

const SEEDS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../fuzz/seeds');

const inbound = vectorEntries().filter((e) => e.direction === 'inbound');
const session = Buffer.concat(inbound.map((e) => vectorBytes(e.file)));
const start = Buffer.concat(['hello.bin', 'encoded_frame_delta.bin', 'status.bin'].map(vectorBytes));

const seeds: [string, Buffer][] = [
  ['session-whole', chunkedInput([], session)],
  ['session-single-bytes', chunkedInput([1], session)],
  ['session-around-headers', chunkedInput([19, 1, 0, 21], session)],
  ['session-long-pieces', chunkedInput([0x81, 7, 0x88], session)],
  ['cut-in-header', chunkedInput([5], Buffer.concat([start, vectorBytes('telemetry.bin').subarray(0, 11)]))],
  ['cut-in-payload', chunkedInput([0x82], Buffer.concat([start, vectorBytes('encoded_frame_key.bin').subarray(0, 900)]))],
  ...vectorEntries()
    .filter((e) => e.direction === 'malformed')
    .map((e): [string, Buffer] => [e.fault!, chunkedInput([3, 17], Buffer.concat([start, vectorBytes(e.file), vectorBytes('hello.bin')]))]),
];

rmSync(SEEDS, { recursive: true, force: true });
mkdirSync(SEEDS, { recursive: true });
for (const [name, bytes] of seeds) writeFileSync(path.join(SEEDS, name), bytes);
console.log(`${seeds.length} seeds in ${SEEDS}`);
