// The live view's page in Chromium with the stand-in agent: when nothing streams it says why,
// with the agent's Status text or else, after a few seconds without a frame, the line of the
// agent's self-test; and a page of another local site that fetches the server's odd paths
// (no-cors, so the browser sends them as they are) cannot end it. Chromium must be there when
// the real agent is (MEDIA_AGENT_PATH, as scripts/test.sh runs); otherwise a missing Chromium
// skips these.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { after, before, test } from 'node:test';

import { Chromium, findChromium, launchChromium } from './support/chromium.js';
import { LiveRun, standInProgram, startLive } from './support/live-cli.js';

const chromiumPath = findChromium();
const skip = chromiumPath || process.env.MEDIA_AGENT_PATH ? false : 'no Chromium on PATH or in CHROMIUM_PATH';
let chromium: Chromium;

before(async () => {
  if (skip) return;
  if (!chromiumPath) throw new Error('no chromium on PATH or in CHROMIUM_PATH');
  chromium = await launchChromium(chromiumPath);
});

after(async () => {
  await chromium?.close();
});

async function withLive(scenario: string, body: (live: LiveRun) => Promise<void>): Promise<void> {
  const agent = standInProgram(scenario);
  try {
    await withLiveOf(agent.program, process.env, body);
  } finally {
    agent.remove();
  }
}

async function withLiveOf(program: string, env: NodeJS.ProcessEnv, body: (live: LiveRun) => Promise<void>): Promise<void> {
  const live = await startLive(program, [], env);
  try {
    await body(live);
  } finally {
    live.child.kill('SIGINT');
    await live.ended;
  }
}

const overlay = "document.getElementById('overlay').textContent";

const silences: [string, string, RegExp][] = [
  ['the agent\'s Status', 'status-on-start', /nothing streams: capture: no display to capture \(DISPLAY is not set\)/],
  ['the self-test\'s line when the agent says nothing', 'mute', /nothing streams: SELFTEST FAIL capture-open: the stand-in has no screen/],
];

for (const [name, scenario, reason] of silences) {
  test(`when nothing streams, the page says why: ${name}`, { skip }, async () => {
    await withLive(scenario, async (live) => {
      const page = await chromium.browser.newPage();
      try {
        await page.goto(live.url);
        await page.waitForFunction(`${reason}.test(${overlay})`, { timeout: 15_000 });
        const text = (await page.evaluate(overlay)) as string;
        assert.match(text, /waiting for a key frame/);
        assert.match(text, /0 of 0 frames decoded/);
      } finally {
        await page.close();
      }
    });
  });
}

test('the real agent with no display to capture: the page says why', { skip: skip || (process.env.MEDIA_AGENT_PATH ? false : 'MEDIA_AGENT_PATH names no agent') }, async () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  await withLiveOf(process.env.MEDIA_AGENT_PATH!, env, async (live) => {
    const page = await chromium.browser.newPage();
    try {
      await page.goto(live.url);
      await page.waitForFunction(`/nothing streams: \\S/.test(${overlay})`, { timeout: 30_000 });
      const reason = /nothing streams: (.*)/.exec((await page.evaluate(overlay)) as string)![1];
      // The agent's own Status, right after Start: with no display the duplication source cannot
      // make its factory.
      assert.equal(reason, 'CreateDXGIFactory1 failed');
    } finally {
      await page.close();
    }
  });
});

test('another local site fetching //, /// and /\\ does not end the server', { skip }, async () => {
  await withLive('mute', async (live) => {
    const origin = new URL(live.url).origin;
    const other = createServer((_, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(`<script>
        window.outcome = Promise.all(['//', '///', '/\\\\', '//?token=x'].map((p) =>
          fetch(${JSON.stringify(origin)} + p, { mode: 'no-cors' }).then(() => 'answered', (e) => String(e))));
      </script>`);
    });
    await new Promise<void>((resolve) => other.listen(0, '127.0.0.1', resolve));
    const intruder = await chromium.browser.newPage();
    try {
      await intruder.goto(`http://127.0.0.1:${(other.address() as AddressInfo).port}/`);
      assert.deepEqual(await intruder.evaluate('window.outcome'), ['answered', 'answered', 'answered', 'answered']);
    } finally {
      await intruder.close();
      other.close();
    }
    assert.equal(live.child.exitCode, null, 'media-agent-live still runs');
    const page = await chromium.browser.newPage();
    try {
      assert.equal((await page.goto(live.url))?.status(), 200);
    } finally {
      await page.close();
    }
  });
});
