// A stand-in for media-agent that misbehaves on purpose, run with node:
//   node fake-agent.js SCENARIO
// echo: Hello, then a Status per message received whose text is the message's bytes in hex;
// ends with exit code 0 on Stop or the end of its input, as the agent does.
import { vectorBytes } from './vectors.js';
import { MessageType, message } from '../../src/wire.js';

const scenario = process.argv[2];
const out = (bytes: Buffer) => process.stdout.write(bytes);
const hello = vectorBytes('hello.bin');

// On Start: a delta frame, then a key frame and two more delta frames.
const onStart = () =>
  out(Buffer.concat(['encoded_frame_delta.bin', 'encoded_frame_key.bin', 'encoded_frame_delta.bin', 'encoded_frame_delta.bin'].map(vectorBytes)));

function echoInput(startSends = false): void {
  let pending = Buffer.alloc(0);
  process.stdin.on('data', (chunk: Buffer) => {
    pending = Buffer.concat([pending, chunk]);
    while (pending.length >= 20 && pending.length >= 20 + pending.readUInt32LE(8)) {
      const size = 20 + pending.readUInt32LE(8);
      const whole = pending.subarray(0, size);
      pending = pending.subarray(size);
      out(message(MessageType.Status, Buffer.from(whole.toString('hex'), 'latin1')));
      if (startSends && whole.readUInt16LE(6) === MessageType.Start) onStart();
      if (whole.readUInt16LE(6) === MessageType.Stop) process.stdout.end(() => process.exit(0));
    }
  });
  process.stdin.on('end', () => process.stdout.end(() => process.exit(0)));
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
