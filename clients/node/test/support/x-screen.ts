// A private Xvfb for the tests that need a desktop, and a painter that speaks just enough of
// the X11 protocol on the server's local socket to fill rectangles of the root window: fixed
// coloured quarters and a small square that keeps moving, so that the screen always has a new
// image for the agent to capture.

import { ChildProcess, spawn } from 'node:child_process';
import { once } from 'node:events';
import * as net from 'node:net';

export interface Rectangle {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PaintedArea extends Rectangle {
  /** 0xRRGGBB */
  colour: number;
}

export class XvfbServer {
  private constructor(
    private readonly child: ChildProcess,
    readonly display: string,
  ) {}

  /** Resolves once the server has said which display it took; `screen` is WIDTHxHEIGHTxDEPTH. */
  static async start(screen: string): Promise<XvfbServer> {
    const child = spawn('Xvfb', ['-displayfd', '3', '-noreset', '-nolisten', 'tcp', '-screen', '0', screen], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    let errors = '';
    child.stderr!.on('data', (chunk: Buffer) => (errors = (errors + chunk.toString()).slice(-2000)));
    const fd3 = child.stdio[3] as NodeJS.ReadableStream;
    const number = await new Promise<string>((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error(`Xvfb named no display within 10 s: ${errors}`)), 10_000);
      fd3.on('data', (chunk: Buffer) => {
        text += chunk.toString();
        if (text.includes('\n')) {
          clearTimeout(timer);
          resolve(text.trim());
        }
      });
      child.once('exit', (code, signal) => {
        clearTimeout(timer);
        reject(new Error(`Xvfb ended (${code ?? signal}) before naming a display: ${errors}`));
      });
      child.once('error', (error) => {
        clearTimeout(timer);
        reject(error);
      });
    });
    return new XvfbServer(child, `:${number}`);
  }

  async stop(): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const ended = once(this.child, 'exit');
    this.child.kill('SIGTERM');
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 5000);
    await ended;
    clearTimeout(timer);
  }
}

/** Fills rectangles of the root window of a display, on a connection of its own. */
export class RootPainter {
  private readonly gc: number;

  private constructor(
    private readonly socket: net.Socket,
    readonly root: number,
    idBase: number,
    readonly width: number,
    readonly height: number,
  ) {
    this.gc = idBase + 1;
    // CreateGC: no values yet; the foreground is set before each fill.
    this.request(55, 0, [this.gc, this.root, 0]);
  }

  static async connect(display: string): Promise<RootPainter> {
    const number = display.replace(/^:/, '').split('.')[0];
    const socket = net.connect(`/tmp/.X11-unix/X${number}`);
    await once(socket, 'connect');
    // Little-endian, protocol 11.0, no authorisation (a private Xvfb grants local clients).
    const setup = Buffer.alloc(12);
    setup[0] = 0x6c;
    setup.writeUInt16LE(11, 2);
    socket.write(setup);
    const reply = await readAtLeast(socket, 8, (head) => 8 + head.readUInt16LE(6) * 4);
    if (reply[0] !== 1) throw new Error(`the X server refused the connection (status ${reply[0]})`);
    const idBase = reply.readUInt32LE(12);
    const vendorLength = reply.readUInt16LE(24);
    const formats = reply[29];
    const screen = 40 + pad4(vendorLength) + formats * 8;
    const root = reply.readUInt32LE(screen);
    const width = reply.readUInt16LE(screen + 20);
    const height = reply.readUInt16LE(screen + 22);
    socket.on('data', () => {}); // replies and events are not read
    return new RootPainter(socket, root, idBase, width, height);
  }

  fill(area: PaintedArea): void {
    this.request(56, 0, [this.gc, 0x4, area.colour]); // ChangeGC: foreground
    const rectangle = Buffer.alloc(8);
    rectangle.writeInt16LE(area.x, 0);
    rectangle.writeInt16LE(area.y, 2);
    rectangle.writeUInt16LE(area.width, 4);
    rectangle.writeUInt16LE(area.height, 6);
    this.request(70, 0, [this.root, this.gc], rectangle); // PolyFillRectangle
  }

  close(): void {
    this.socket.destroy();
  }

  private request(opcode: number, data: number, words: number[], tail: Buffer = Buffer.alloc(0)): void {
    const bytes = Buffer.alloc(4 + words.length * 4 + tail.length);
    bytes[0] = opcode;
    bytes[1] = data;
    bytes.writeUInt16LE(bytes.length / 4, 2);
    words.forEach((word, i) => bytes.writeUInt32LE(word >>> 0, 4 + i * 4));
    tail.copy(bytes, 4 + words.length * 4);
    this.socket.write(bytes);
  }
}

function pad4(n: number): number {
  return (n + 3) & ~3;
}

async function readAtLeast(socket: net.Socket, headSize: number, total: (head: Buffer) => number): Promise<Buffer> {
  let bytes = Buffer.alloc(0);
  for (;;) {
    const [chunk] = (await once(socket, 'data')) as [Buffer];
    bytes = Buffer.concat([bytes, chunk]);
    if (bytes.length >= headSize && bytes.length >= total(bytes)) return bytes;
  }
}

/**
 * The test picture: four coloured quarters and a 32-pixel white square that moves across the
 * lower-left quarter every few milliseconds, until stop().
 */
export class MovingPicture {
  private timer: NodeJS.Timeout | undefined;
  private step = 0;

  constructor(
    private readonly painter: RootPainter,
    readonly areas: PaintedArea[],
    readonly movingBand: Rectangle,
  ) {}

  static quarters(painter: RootPainter): MovingPicture {
    const w = Math.floor(painter.width / 2);
    const h = Math.floor(painter.height / 2);
    const areas: PaintedArea[] = [
      { x: 0, y: 0, width: w, height: h, colour: 0xff0000 },
      { x: w, y: 0, width: w, height: h, colour: 0x00c000 },
      { x: 0, y: h, width: w, height: h, colour: 0x0000ff },
      { x: w, y: h, width: w, height: h, colour: 0xffff00 },
    ];
    return new MovingPicture(painter, areas, { x: 0, y: h, width: w, height: 48 });
  }

  start(intervalMs = 4): void {
    for (const area of this.areas) this.painter.fill(area);
    this.timer = setInterval(() => this.move(), intervalMs);
  }

  stop(): void {
    clearInterval(this.timer);
    this.painter.close();
  }

  private move(): void {
    const band = this.movingBand;
    const size = 32;
    const span = band.width - size;
    const x = band.x + (this.step % span);
    const background = this.areas.find((a) => a.x <= band.x && a.y <= band.y && a.y + a.height > band.y);
    this.painter.fill({ ...band, colour: background?.colour ?? 0 });
    this.painter.fill({ x, y: band.y + 8, width: size, height: size, colour: 0xffffff });
    this.step += 3;
  }
}
