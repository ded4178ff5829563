// Writes the seed corpora of the client's fuzz targets. The reader's (fuzz/seeds/) comes from the
// shared message vectors of tests/vectors, the agent's real messages: a session whole and cut in
// pieces, each fault the reader tells after a good start, and streams that end inside a message.
// The live server's (fuzz/live-seeds/) holds the page's and the socket's own requests, the
// request-targets that once ended the server, and a page's commands, good and bad. The files are
// small and checked in; run this again (npm run fuzz:seeds) only to change them.
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { vectorBytes, vectorEntries } from '../test/support/vectors.js';
import { chunkedInput } from './chunking.js';

import { HOSTS, TOKEN } from './live-server.fuzz.js';

const FUZZ = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../fuzz');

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

const own = `host: ${HOSTS[0]}\norigin: http://${HOSTS[0]}`;
const commands = ['{"command":"pause"}', '{"command":"start"}', '{"command":"keyFrame"}', '{"command":"configure","fps":12,"maxWidth":800}'];
const liveSeeds: [string, string][] = [
  ['page', `GET /?token=${TOKEN}\nhost: ${HOSTS[1]}`],
  ['socket-with-commands', `GET /socket?token=${TOKEN}\n${own}\n\n${commands.join('\0')}`],
  ['double-slash', `GET //\nhost: ${HOSTS[0]}`],
  ['backslash', `GET /\\?token=${TOKEN}\n${own}`],
  ['broken-escape', `GET /?token=%E0%A4%A&token=${TOKEN}\n${own}`],
  ['other-origin', `GET /socket?token=${TOKEN}\nhost: ${HOSTS[0]}\norigin: http://evil.example`],
  ['texts-that-are-no-command', `GET /socket\n${own}\n\n${['null', '[]', '{"command":{}}', '{"command":"constructor"}', '{"__proto__":{"command":"pause"}}'].join('\0')}`],
  ['configure-out-of-range', `GET /socket\n${own}\n\n{"command":"configure","fps":-1,"maxWidth":1e400}\0{"command":"configure","fps":"30"}`],
];

function writeSeeds(folder: string, files: [string, Buffer][]): void {
  const dir = path.join(FUZZ, folder);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of files) writeFileSync(path.join(dir, name), bytes);
  console.log(`${files.length} seeds in ${dir}`);
}

writeSeeds('seeds', seeds);
writeSeeds('live-seeds', liveSeeds.map(([name, text]): [string, Buffer] => [name, Buffer.from(text, 'utf8')]));
