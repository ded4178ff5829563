// The Node.js client of media-agent: the agent as a child process, its wire format, and what a
// WebCodecs decoder needs for its stream.
export * from './agent.js';
export * from './messages.js';
export * from './wire.js';
export * from './webcodecs.js';
