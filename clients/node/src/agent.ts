// The parent's side of the agent: starts media-agent as a child process on pipes, in a process
// group of its own (so that a Ctrl-C at the terminal reaches the parent only, which then stops
// it), waits for its Hello, sends typed messages and hands out what the agent sends, as events
// and as an async iterator, and stops it in an orderly way (Stop, the end of its input, a
// bounded wait, then SIGTERM and SIGKILL). Whatever way the agent goes wrong ends in one
// AgentFailure with plain words; no call waits without a bound. Values outside the protocol's
// fields are refused with a RangeError before anything is sent.

import { ChildProcess, spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';

import {
  EncodedFrameMessage,
  InboundMessage,
  MessageReader,
  ProtocolFault,
  RenderTelemetryMessage,
  StatusMessage,
  TelemetryMessage,
} from './messages.js';
import {
  AttachWindow,
  DEFAULT_STREAM_CONFIG,
  MessageType,
  ScaleMode,
  StreamConfig,
  accessUnitMessage,
  attachWindowMessage,
  configureMessage,
  message,
  scaleModeMessage,
} from './wire.js';

export interface LaunchOptions {
  /** The media-agent program. */
  agentPath: string;
  /** Arguments before the mode's own option, which the launcher adds last. */
  args?: string[];
  /** The child's whole environment; the parent's when not given. */
  env?: NodeJS.ProcessEnv;
  /** How long to wait for Hello before ending the agent; 10 s unless told. */
  helloTimeoutMs?: number;
  /** How long stop() waits for the agent to end by itself before it is ended; 5 s unless told. */
  stopTimeoutMs?: number;
  /** Aborting stops the agent, as stop() does, and fails a launch still waiting for Hello. */
  signal?: AbortSignal;
  /**
   * How many bytes of messages may wait in this process for the agent to read them before
   * RenderAgent.accessUnit() takes no more (see drained()); 4 MiB unless told.
   */
  inputLimitBytes?: number;
}

export interface ExitStatus {
  code: number | null;
  signal: NodeJS.Signals | null;
}

export function describeExit(exit: ExitStatus): string {
  if (exit.signal) return `killed by signal ${exit.signal}`;
  return `exit code ${exit.code}`;
}

export enum FailureKind {
  /** The program could not be started at all. */
  NotStarted = 'not-started',
  /** It ended, or closed its output, without being told to stop. */
  Ended = 'ended',
  /** It sent no Hello within the time-out. */
  NoHello = 'no-hello',
  /** Its output broke the framing or a record's layout. */
  Malformed = 'malformed',
  /** The launch was aborted before Hello. */
  Aborted = 'aborted',
}

export class AgentFailure extends Error {
  constructor(
    readonly kind: FailureKind,
    message: string,
    readonly exit?: ExitStatus,
    readonly fault?: ProtocolFault,
    /** The last lines the agent wrote to its standard error. */
    readonly errorOutput = '',
  ) {
    super(message);
    this.name = 'AgentFailure';
  }
}

export interface StopReport {
  exit: ExitStatus;
  /** It did not end by itself within the time-out and was ended with a signal. */
  forced: boolean;
  text: string;
}

export interface AgentEvents {
  message: [InboundMessage];
  frame: [EncodedFrameMessage];
  telemetry: [TelemetryMessage];
  renderTelemetry: [RenderTelemetryMessage];
  status: [StatusMessage];
  /** At most once, after Hello; nothing is delivered after it. */
  failure: [AgentFailure];
  exit: [ExitStatus];
}

const ERROR_TAIL_BYTES = 4096;
const INPUT_LIMIT_BYTES = 4 * 1024 * 1024;
const QUEUE_HIGH_WATER = 256;
const QUEUE_LOW_WATER = 32;

class MessageQueue {
  readonly items: InboundMessage[] = [];
  waiter: (() => void) | undefined;
  done = false;

  wake(): void {
    const waiter = this.waiter;
    this.waiter = undefined;
    waiter?.();
  }
}

/**
 * The agents of this process that have not exited: one process `exit` listener ends them all
 * when the parent goes without stopping them, however many it started.
 */
class RunningAgents {
  private readonly children = new Set<ChildProcess>();
  private readonly onParentExit = () => {
    for (const child of this.children) child.kill('SIGTERM');
  };

  add(child: ChildProcess): void {
    if (this.children.size === 0) process.on('exit', this.onParentExit);
    this.children.add(child);
  }

  delete(child: ChildProcess): void {
    if (this.children.delete(child) && this.children.size === 0) process.removeListener('exit', this.onParentExit);
  }
}

const runningAgents = new RunningAgents();

/** What both modes share; use StreamingAgent or RenderAgent. */
export class AgentProcess extends EventEmitter<AgentEvents> {
  private readonly reader = new MessageReader();
  private readonly queues = new Set<MessageQueue>();
  private errorTail = '';
  private helloSeen = false;
  private helloWaiter: (() => void) | undefined;
  private stopping = false;
  private failureSeen: AgentFailure | undefined;
  private failureNoted = false;
  // What arrives until the launch has resolved.
  private held: { messages: InboundMessage[]; failure?: AgentFailure; ended?: boolean } | undefined = {
    messages: [],
  };
  private exitSeen: ExitStatus | undefined;
  private readonly exited: Promise<ExitStatus>;
  private stopReport: Promise<StopReport> | undefined;
  private readonly onAbort = () => void this.stop();

  protected constructor(
    private readonly child: ChildProcess,
    private readonly options: LaunchOptions,
  ) {
    super();
    this.exited = new Promise((resolve) => {
      child.once('exit', (code, signal) => {
        this.exitSeen = { code, signal };
        resolve(this.exitSeen);
      });
    });
    child.stdout!.on('data', (chunk: Buffer) => this.receive(chunk));
    child.stdout!.on('end', () => this.outputEnded());
    child.stderr!.on('data', (chunk: Buffer) => {
      this.errorTail = (this.errorTail + chunk.toString('utf8')).slice(-ERROR_TAIL_BYTES);
    });
    // A write after the agent closed its input fails here; the exit tells the reason.
    child.stdin!.on('error', () => {});
    runningAgents.add(child);
    options.signal?.addEventListener('abort', this.onAbort, { once: true });
    void this.exited.then((exit) => {
      runningAgents.delete(child);
      options.signal?.removeEventListener('abort', this.onAbort);
      this.emit('exit', exit);
    });
  }

  protected static async spawnAgent<T extends AgentProcess>(
    make: (child: ChildProcess, options: LaunchOptions) => T,
    modeArgs: string[],
    options: LaunchOptions,
  ): Promise<T> {
    if (options.signal?.aborted) throw new AgentFailure(FailureKind.Aborted, 'the launch was aborted before it began');
    const child = spawn(options.agentPath, [...(options.args ?? []), ...modeArgs], {
      env: options.env ?? process.env,
      stdio: ['pipe', 'pipe', 'pipe'],
      // A process group of its own: the terminal's Ctrl-C goes to the parent, which stops the
      // agent in order (or, if it dies of it, closes the agent's input, which ends it too).
      detached: true,
    });
    const spawned = await new Promise<Error | undefined>((resolve) => {
      child.once('spawn', () => resolve(undefined));
      child.once('error', (error) => resolve(error));
    });
    if (spawned)
      throw new AgentFailure(FailureKind.NotStarted, `could not start ${options.agentPath}: ${spawned.message}`);
    const agent = make(child, options);
    await agent.waitForHello(options.helloTimeoutMs ?? 10_000);
    setImmediate(() => agent.release());
    return agent;
  }

  get pid(): number | undefined {
    return this.child.pid;
  }

  /** The failure, once there is one. */
  get failure(): AgentFailure | undefined {
    return this.failureSeen;
  }

  /** The last few kilobytes that the agent wrote to its standard error. */
  get errorOutput(): string {
    return this.errorTail;
  }

  /**
   * Every message from this call on, in order; ends when the agent's output ends, and throws its
   * failure if it had one. An iterator that is not read holds the agent's output back once it
   * has a few hundred messages waiting.
   */
  messages(): AsyncGenerator<InboundMessage, void, undefined> {
    const queue = new MessageQueue();
    queue.done = !this.held && (this.failureSeen !== undefined || this.child.stdout!.readableEnded);
    this.queues.add(queue);
    return this.drain(queue);
  }

  private async *drain(queue: MessageQueue): AsyncGenerator<InboundMessage, void, undefined> {
    try {
      for (;;) {
        const next = queue.items.shift();
        if (next) {
          if (queue.items.length < QUEUE_LOW_WATER) this.child.stdout?.resume();
          yield next;
          continue;
        }
        if (queue.done) break;
        await new Promise<void>((resolve) => (queue.waiter = resolve));
      }
      if (this.failureSeen) throw this.failureSeen;
    } finally {
      this.queues.delete(queue);
      this.child.stdout?.resume();
    }
  }

  [Symbol.asyncIterator](): AsyncGenerator<InboundMessage, void, undefined> {
    return this.messages();
  }

  /**
   * Stop, the end of the agent's input, up to stopTimeoutMs for it to end, then SIGTERM and, a
   * second later, SIGKILL. Every message it sent before it ended has been delivered when this
   * resolves. Later calls resolve to the same report.
   */
  stop(): Promise<StopReport> {
    this.stopReport ??= this.stopOnce();
    return this.stopReport;
  }

  /** Bytes of messages written to the agent's input that still wait in this process. */
  get pendingInputBytes(): number {
    return this.child.stdin!.writableLength;
  }

  /**
   * Resolves once the agent's input is below its limit again (LaunchOptions.inputLimitBytes), or
   * once it takes no more input at all; at once when neither is needed.
   */
  drained(): Promise<void> {
    const input = this.child.stdin!;
    if (!this.takesInput() || !this.inputFull()) return Promise.resolve();
    return new Promise((resolve) => {
      const done = () => {
        input.off('drain', done);
        input.off('close', done);
        this.off('exit', done);
        resolve();
      };
      input.on('drain', done);
      input.on('close', done);
      this.on('exit', done);
    });
  }

  protected inputFull(): boolean {
    const input = this.child.stdin!;
    // Never below the stream's own mark, so that a full input always ends in a 'drain'.
    const limit = Math.max(this.options.inputLimitBytes ?? INPUT_LIMIT_BYTES, input.writableHighWaterMark);
    return input.writableLength >= limit;
  }

  private takesInput(): boolean {
    const input = this.child.stdin!;
    return !(this.stopping || this.exitSeen || input.destroyed || input.writableEnded);
  }

  protected send(bytes: Buffer): boolean {
    if (!this.takesInput()) return false;
    this.child.stdin!.write(bytes);
    return true;
  }

  private async stopOnce(): Promise<StopReport> {
    this.send(message(MessageType.Stop));
    this.stopping = true;
    this.child.stdin!.end();
    const timeout = this.options.stopTimeoutMs ?? 5000;
    let forced = false;
    let exit = await Promise.race([this.exited, delay(timeout)]);
    if (!exit) {
      forced = true;
      this.child.kill('SIGTERM');
      exit = await Promise.race([this.exited, delay(1000)]);
      if (!exit) {
        this.child.kill('SIGKILL');
        exit = await this.exited;
      }
    }
    await this.outputClosed();
    const text = forced ? `did not end after Stop; ended it: ${describeExit(exit)}` : describeExit(exit);
    return { exit, forced, text };
  }

  private outputClosed(): Promise<void> {
    const output = this.child.stdout!;
    if (output.readableEnded || output.destroyed) return Promise.resolve();
    return new Promise((resolve) => output.once('close', () => resolve()));
  }

  private async waitForHello(timeoutMs: number): Promise<void> {
    const outcome = await new Promise<AgentFailure | undefined>((resolve) => {
      const timer = setTimeout(() => {
        resolve(
          new AgentFailure(
            FailureKind.NoHello,
            `the agent sent no Hello within ${timeoutMs} ms; ended it${this.lastWords()}`,
            undefined,
            undefined,
            this.errorTail,
          ),
        );
      }, timeoutMs);
      const settle = (failure: AgentFailure | undefined) => {
        clearTimeout(timer);
        this.off('failure', onFailure);
        this.options.signal?.removeEventListener('abort', onAbort);
        resolve(failure);
      };
      const onFailure = (failure: AgentFailure) => settle(failure);
      const onAbort = () => settle(new AgentFailure(FailureKind.Aborted, 'the launch was aborted before Hello'));
      this.on('failure', onFailure);
      this.options.signal?.addEventListener('abort', onAbort, { once: true });
      this.helloWaiter = () => settle(undefined);
    });
    this.helloWaiter = undefined;
    if (outcome) {
      await this.kill();
      throw outcome;
    }
  }

  private async kill(): Promise<void> {
    this.stopping = true;
    if (!this.exitSeen) this.child.kill('SIGKILL');
    await this.exited;
  }

  private receive(chunk: Buffer): void {
    if (this.failureSeen) return;
    for (const received of this.reader.push(chunk)) {
      if (!this.helloSeen) {
        if (received.kind === 'hello') {
          this.helloSeen = true;
          this.helloWaiter?.();
        }
        // Anything before Hello (a Status of a failed start) is kept for the failure's words.
        else if (received.kind === 'status') this.errorTail += `\n${received.text}`;
        continue;
      }
      this.deliver(received);
    }
    const fault = this.reader.fault;
    if (fault) {
      this.fail(
        new AgentFailure(
          FailureKind.Malformed,
          `the agent sent a malformed message: ${fault.message}; ended it`,
          undefined,
          fault,
          this.errorTail,
        ),
      );
      void this.kill();
    }
  }

  private deliver(received: InboundMessage): void {
    if (this.held) this.held.messages.push(received);
    else this.dispatch(received);
  }

  private dispatch(received: InboundMessage): void {
    for (const queue of this.queues) {
      queue.items.push(received);
      if (queue.items.length > QUEUE_HIGH_WATER) this.child.stdout?.pause();
      queue.wake();
    }
    this.emit('message', received);
    switch (received.kind) {
      case 'frame':
        this.emit('frame', received);
        break;
      case 'telemetry':
        this.emit('telemetry', received);
        break;
      case 'renderTelemetry':
        this.emit('renderTelemetry', received);
        break;
      case 'status':
        this.emit('status', received);
        break;
      default:
        break;
    }
  }

  private async outputEnded(): Promise<void> {
    const fault = this.reader.end();
    const exit = await this.exited;
    if (!this.failureSeen) {
      if (fault) {
        this.fail(
          new AgentFailure(
            FailureKind.Malformed,
            `the agent's output ended inside a message: ${fault.message}; ${describeExit(exit)}${this.lastWords()}`,
            exit,
            fault,
            this.errorTail,
          ),
        );
      } else if (!this.stopping) {
        const when = this.helloSeen ? 'without being stopped' : 'before its Hello';
        this.fail(
          new AgentFailure(
            FailureKind.Ended,
            `the agent ended ${when}: ${describeExit(exit)}${this.lastWords()}`,
            exit,
            undefined,
            this.errorTail,
          ),
        );
      }
    }
    if (this.held) this.held.ended = true;
    else this.endQueues();
  }

  private fail(failure: AgentFailure): void {
    if (this.failureNoted) return;
    this.failureNoted = true;
    if (this.held && this.helloSeen) this.held.failure = failure;
    else this.dispatchFailure(failure);
  }

  private dispatchFailure(failure: AgentFailure): void {
    this.failureSeen = failure;
    this.endQueues();
    this.emit('failure', failure);
  }

  private endQueues(): void {
    for (const queue of this.queues) {
      queue.done = true;
      queue.wake();
    }
  }

  // After the launch has resolved, so that the caller's listeners and iterators, made as soon
  // as it resumes, see the messages that came with Hello.
  private release(): void {
    const held = this.held;
    this.held = undefined;
    if (!held) return;
    for (const received of held.messages) this.dispatch(received);
    if (held.failure) this.dispatchFailure(held.failure);
    if (held.ended) this.endQueues();
  }

  private lastWords(): string {
    const lines = this.errorTail.trim().split('\n').filter(Boolean);
    return lines.length > 0 ? `; its last words: ${lines[lines.length - 1]}` : '';
  }
}

function delay(ms: number): Promise<undefined> {
  return new Promise((resolve) => setTimeout(() => resolve(undefined), ms).unref());
}

/** The agent in streaming mode: it captures, encodes and sends the desktop. */
export class StreamingAgent extends AgentProcess {
  /** Resolves after Hello; rejects with an AgentFailure. */
  static launch(options: LaunchOptions): Promise<StreamingAgent> {
    return AgentProcess.spawnAgent((child, o) => new StreamingAgent(child, o), [], options);
  }

  /**
   * Fields not given (or undefined) keep the agent's defaults; each given one is a u32, else a
   * RangeError. False once the agent no longer takes input.
   */
  configure(config: Partial<StreamConfig> = {}): boolean {
    const given = Object.fromEntries(Object.entries(config).filter(([, v]) => v !== undefined));
    return this.send(configureMessage({ ...DEFAULT_STREAM_CONFIG, ...given }));
  }
  start(): boolean {
    return this.send(message(MessageType.Start));
  }
  pause(): boolean {
    return this.send(message(MessageType.Pause));
  }
  requestKeyFrame(): boolean {
    return this.send(message(MessageType.RequestKeyFrame));
  }
}

/** The agent in render mode: it decodes access units into a child window of a parent's window. */
export class RenderAgent extends AgentProcess {
  static launch(options: LaunchOptions): Promise<RenderAgent> {
    return AgentProcess.spawnAgent((child, o) => new RenderAgent(child, o), ['--render'], options);
  }

  /** `value` is echoed in the agent's replies. */
  attachWindow(attach: AttachWindow, value: number | bigint = 0): boolean {
    return this.send(attachWindowMessage(attach, value));
  }
  /**
   * One H.264 Annex B access unit of a picture of this size. False when it was not taken: the
   * agent's input is full (await drained(), then give it again) or it takes no input any more.
   */
  accessUnit(width: number, height: number, data: Uint8Array, value: number | bigint = 0): boolean {
    const bytes = accessUnitMessage(width, height, data, value);
    if (this.inputFull()) return false;
    return this.send(bytes);
  }
  setScaleMode(mode: ScaleMode): boolean {
    return this.send(scaleModeMessage(mode));
  }
}
