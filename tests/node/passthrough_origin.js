'use strict';
// An origin for the pass-through tests: plain HTTP routes, WebSocket echo and GraphQL
// subscriptions over the graphql-ws protocol, all on one port of 127.0.0.1.
//
//   node passthrough_origin.js [port]
//
// Prints one line {"port": N} once it listens (port 0 by default: a free one).
//   GET  /bytes?n=N      N bytes with a Content-Length, written as the client reads them
//   GET  /chunked?n=N    the same without a length (chunked)
//   GET  /drip?n=N&ms=M  N pieces of 1 KiB, one every M milliseconds (chunked)
//   GET  /static.html    16 KiB of HTML with a Content-Length
//   POST|PUT /upload     reads the body and answers {"bytes": N, "method": M}
//   anything else        {"method", "url", "headers" (raw pairs), "bodyBytes", "origin" (its port)}
//   WebSocket /echo      echoes every message as it came (text or binary); the text "close-me"
//                        makes the origin close with code 4000
//   WebSocket /graphql   graphql-ws: subscription { countdown(from: Int!) } yields from..0
// It stops on SIGTERM or when its stdin closes.

const http = require('http');
const { WebSocketServer } = require('ws');
const { buildSchema } = require('graphql');
const { useServer } = require('graphql-ws/lib/use/ws');

const staticPage = Buffer.alloc(16 * 1024, 'x');
staticPage.write('<!doctype html><title>static</title>');

function streamBytes(req, res, n, withLength) {
  const head = { 'Content-Type': 'application/octet-stream' };
  if (withLength) head['Content-Length'] = String(n);
  res.writeHead(200, head);
  if (req.method === 'HEAD') return res.end();
  const chunk = Buffer.alloc(64 * 1024, 'd');
  let left = n;
  const pump = () => {
    while (left > 0) {
      const piece = left >= chunk.length ? chunk : chunk.subarray(0, left);
      left -= piece.length;
      if (!res.write(piece)) return res.once('drain', pump);
    }
    res.end();
  };
  pump();
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://origin');
  if (url.pathname === '/bytes' || url.pathname === '/chunked') {
    return streamBytes(req, res, Number(url.searchParams.get('n') || 0), url.pathname === '/bytes');
  }
  if (url.pathname === '/drip') {
    // N pieces of 1 KiB, one every MS milliseconds, without a length.
    let left = Number(url.searchParams.get('n') || 1);
    const every = Number(url.searchParams.get('ms') || 100);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    const timer = setInterval(() => {
      res.write(Buffer.alloc(1024, 'r'));
      if (--left === 0) {
        clearInterval(timer);
        res.end();
      }
    }, every);
    res.on('close', () => clearInterval(timer));
    return;
  }
  if (url.pathname === '/static.html') {
    res.writeHead(200, { 'Content-Type': 'text/html', 'Content-Length': staticPage.length });
    return res.end(req.method === 'HEAD' ? undefined : staticPage);
  }
  let bytes = 0;
  req.on('data', (d) => {
    bytes += d.length;
  });
  req.on('end', () => {
    const body =
      url.pathname === '/upload'
        ? { bytes, method: req.method }
        : {
            method: req.method,
            url: req.url,
            headers: req.rawHeaders,
            bodyBytes: bytes,
            origin: server.address().port,
          };
    const text = JSON.stringify(body) + '\n';
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
    res.end(req.method === 'HEAD' ? undefined : text);
  });
});

const echo = new WebSocketServer({ noServer: true });
echo.on('connection', (socket) => {
  socket.on('message', (data, isBinary) => {
    if (!isBinary && data.toString() === 'close-me') return socket.close(4000, 'origin closes');
    socket.send(data, { binary: isBinary });
  });
});

const schema = buildSchema(`
  type Query { hello: String }
  type Subscription { countdown(from: Int!): Int }
`);
const roots = {
  query: { hello: () => 'world' },
  subscription: {
    countdown: async function* countdown({ from }) {
      for (let i = from; i >= 0; i--) yield { countdown: i };
    },
  },
};
const graphqlWs = new WebSocketServer({ noServer: true });
useServer({ schema, roots }, graphqlWs);

server.on('upgrade', (req, socket, head) => {
  const path = new URL(req.url, 'http://origin').pathname;
  const target = path === '/echo' ? echo : path === '/graphql' ? graphqlWs : null;
  if (!target) return socket.destroy();
  target.handleUpgrade(req, socket, head, (ws) => target.emit('connection', ws, req));
});

server.listen(Number(process.argv[2] || 0), '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.on('SIGTERM', () => process.exit(0));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
