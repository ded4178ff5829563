// A parent that launches the fake agent (scenario idle), prints its process id and exits at
// once without stopping it: the client must end the agent as its parent goes.
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { StreamingAgent } from '../../src/agent.js';

const fake = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fake-agent.js');
const agent = await StreamingAgent.launch({ agentPath: process.execPath, args: [fake, 'idle'] });
process.stdout.write(`${agent.pid}\n`, () => process.exit(0));
