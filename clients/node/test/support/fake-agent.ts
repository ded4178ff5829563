// A stand-in for media-agent that misbehaves on purpose, run with node:
//   node fake-agent.js SCENARIO
// echo: Hello, then a Status per message received whose text is the message's bytes in hex;
// ends with exit code 0 on Stop or the end of its input, as the agent does. Given --self-test
// after the scenario, it prints the failing line of an agent without a screen instead.
import { vectorBytes } from './vectors.js';
import { MessageType, message } from '../../src/wire.js';

const scenario = process.argv[2];
if (process.argv.slice(3).includes('--self-test')) {
  process.stdout.write('SELFTEST FAIL capture-open: the stand-in has no screen\n');
  process.exit(11);
}
const out = (bytes: Buffer) => process.stdout.write(bytes);
const hello = vectorBytes('hello.bin');

// On Start: a delta frame, then a key frame and two more delta frames.
const onStart = () =>
  out(Buffer.concat(['encoded_frame_delta.bin', 'encoded_frame_key.bin', 'encoded_frame_delta.bin', 'encoded_frame_delta.bin'].map(vectorBytes)));

/** Reads messages from its input; on Stop or the end of its input, `ending` and exit code 0. */
function readInput(each: (whole: Buffer) => void, ending: () => void = () => {}): void {
  let pending = Buffer.alloc(0);
  let ended = false;
  const end = () => {
    if (ended) return;
    ended = true;
    ending();
    process.stdout.end(() => process.exit(0));
  };
  process.stdin.on('data', (chunk: Buffer) => {
    pending = Buffer.concat([pending, chunk]);
    while (!ended && pending.length >= 20 && pending.length >= 20 + pending.readUInt32LE(8)) {
      const size = 20 + pending.readUInt32LE(8);
      const whole = pending.subarray(0, size);
      pending = pending.subarray(size);
      each(whole);
      if (whole.readUInt16LE(6) === MessageType.Stop) end();
    }
  });
  process.stdin.on('end', end);
}

function echoInput(startSends = false): void {
  readInput((whole) => {
    out(message(MessageType.Status, Buffer.from(whole.toString('hex'), 'latin1')));
    if (startSends && whole.readUInt16LE(6) === MessageType.Start) onStart();
  });
}

switch (scenario) {
  case 'echo':
    out(hello);
    echoInput();
    break;
  case 'frames-on-start':
    out(hello);
    echoInput(true);
    break;
  case 'mute':
    // Hello, then nothing at all: an agent that cannot capture and does not say why.
    out(hello);
    readInput(() => {});
    break;
  case 'status-on-start':
    // On Start, the one Status of an agent that cannot capture.
    out(hello);
    readInput((whole) => {
      if (whole.readUInt16LE(6) === MessageType.Start)
        out(message(MessageType.Status, Buffer.from('capture: no display to capture (DISPLAY is not set)', 'latin1')));
    });
    break;
  case 'late-reader': {
    // Reads nothing for its first second; then counts the AccessUnit messages and their bytes,
    // and tells them in a Status before it ends.
    out(hello);
    process.stdin.pause();
    let count = 0;
    let sum = 0;
    setTimeout(() => {
      readInput(
        (whole) => {
          if (whole.readUInt16LE(6) !== MessageType.AccessUnit) return;
          count += 1;
          sum += whole[20 + 32];
        },
        () => out(message(MessageType.Status, Buffer.from(`${count} ${sum}`, 'latin1'))),
      );
      process.stdin.resume();
    }, 1000);
    break;
  }
  case 'exit-before-hello':
    process.stderr.write('cannot open the display\n');
    process.exit(3);
    break;
  case 'silent':
    process.stdin.resume();
    break;
  case 'crash-after-frame':
    out(Buffer.concat([hello, vectorBytes('encoded_frame_key.bin')]));
    process.stdout.end(() => process.kill(process.pid, 'SIGSEGV'));
    break;
  case 'malformed-after-frame':
    out(Buffer.concat([hello, vectorBytes('encoded_frame_key.bin'), vectorBytes('bad_magic.bin')]));
    process.stdin.resume();
    break;
  case 'truncated':
    out(Buffer.concat([hello, vectorBytes('telemetry.bin').subarray(0, 100)]));
    process.stdout.end(() => process.exit(0));
    break;
  case 'idle':
    // Hello, then nothing; the end of its input does not end it, a signal does.
    out(hello);
    setInterval(() => {}, 1000);
    break;
  case 'deaf':
    // Takes no notice of Stop, of the end of its input or of SIGTERM.
    process.on('SIGTERM', () => {});
    out(hello);
    process.stdin.resume();
    setInterval(() => {}, 1000);
    break;
  case 'trickle': {
    // Every inbound vector, a few bytes at a time.
    const all = Buffer.concat(['hello.bin', 'encoded_frame_key.bin', 'telemetry.bin', 'status.bin', 'encoded_frame_delta.bin'].map(vectorBytes));
    let at = 0;
    const timer = setInterval(() => {
      out(all.subarray(at, at + 97));
      at += 97;
      if (at >= all.length) {
        clearInterval(timer);
        echoInput();
      }
    }, 1);
    break;
  }
  default:
    process.stderr.write(`unknown scenario ${scenario}\n`);
    process.exit(64);
}
