'use strict';
// WebSocket clients for the tunnel tests and benchmarks. Each mode prints one JSON line with
// what it saw and exits 0 (1 on a failure it can name, with {"error"}).
//
//   node ws_client.js echo URL          text and binary echo, origin closing, client closing
//   node ws_client.js many URL N        N tunnels open at once, one echo each; prints, then keeps
//                                       them open until stdin closes
//   node ws_client.js subscribe URL     graphql-ws subscription { countdown(from: 3) }
//   node ws_client.js bench URL N SECS  N tunnels doing echo round trips for SECS seconds

const WebSocket = require('ws');

const [mode, url, ...rest] = process.argv.slice(2);

function fail(error) {
  process.stdout.write(JSON.stringify({ error: String(error) }) + '\n');
  process.exit(1);
}

function open(target) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(target, { perMessageDeflate: false });
    ws.once('open', () => {
      ws.off('error', reject);
      ws.on('error', fail);
      resolve(ws);
    });
    ws.once('error', reject);
  });
}

function next(ws) {
  return new Promise((resolve) => {
    ws.once('message', (data, isBinary) => resolve({ data, isBinary }));
  });
}

function closed(ws) {
  return new Promise((resolve) => ws.once('close', (code) => resolve(code)));
}

async function echo() {
  const ws = await open(url);
  ws.send('hello text');
  const text = await next(ws);
  const bytes = Buffer.from([0, 1, 2, 254, 255]);
  ws.send(bytes);
  const binary = await next(ws);
  const big = Buffer.alloc(200000, 7);
  ws.send(big);
  const large = await next(ws);
  const originClose = closed(ws);
  ws.send('close-me');
  const originCode = await originClose;

  const second = await open(url);
  const clientClose = closed(second);
  second.close(1000, 'done');
  const clientCode = await clientClose;
  return {
    text: text.data.toString(),
    textIsBinary: text.isBinary,
    binary: [...binary.data],
    binaryIsBinary: binary.isBinary,
    large: large.data.length === big.length && large.data.equals(big),
    originCode,
    clientCode,
  };
}

async function many() {
  const n = Number(rest[0]);
  const sockets = await Promise.all(Array.from({ length: n }, () => open(url)));
  const answers = await Promise.all(
    sockets.map((ws, i) => {
      const got = next(ws);
      ws.send(`tunnel ${i}`);
      return got;
    }),
  );
  const echoed = answers.filter((a, i) => a.data.toString() === `tunnel ${i}`).length;
  process.stdout.write(JSON.stringify({ open: sockets.length, echoed }) + '\n');
  await new Promise((resolve) => {
    process.stdin.on('end', resolve);
    process.stdin.resume();
  });
  const codes = await Promise.all(
    sockets.map((ws) => {
      const c = closed(ws);
      ws.close(1000);
      return c;
    }),
  );
  return { closed: codes.filter((c) => c === 1000).length };
}

async function subscribe() {
  const { createClient } = require('graphql-ws');
  const client = createClient({ url, webSocketImpl: WebSocket, lazy: true, retryAttempts: 0 });
  const values = [];
  await new Promise((resolve, reject) => {
    client.subscribe(
      { query: 'subscription { countdown(from: 3) }' },
      {
        next: (msg) => values.push(msg.data.countdown),
        error: reject,
        complete: resolve,
      },
    );
  });
  await client.dispose();
  return { values };
}

async function bench() {
  const n = Number(rest[0]);
  const seconds = Number(rest[1]);
  const sockets = await Promise.all(Array.from({ length: n }, () => open(url)));
  const payload = Buffer.alloc(64, 'p');
  let count = 0;
  let running = true;
  const loops = sockets.map(async (ws) => {
    while (running) {
      const got = next(ws);
      ws.send(payload);
      await got;
      count++;
    }
  });
  const start = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  running = false;
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  const measured = count;
  await Promise.all(loops);
  sockets.forEach((ws) => ws.terminate());
  return { tunnels: n, roundTrips: measured, perSecond: Math.round(measured / elapsed) };
}

const modes = { echo, many, subscribe, bench };
if (!modes[mode]) fail(`unknown mode ${mode}`);
modes[mode]()
  .then((result) => {
    process.stdout.write(JSON.stringify(result) + '\n');
    process.exit(0);
  })
  .catch(fail);
