'use strict';
// A small GraphQL origin for tests, built on the `graphql` package alone.
//
//   node origin.js [port]
//
// Listens on 127.0.0.1 (port 0 by default: a free one) and prints one line {"port": N} once it
// listens. POST /graphql takes a JSON body, one request or a list of them, and answers each with
// its data and errors plus the "tracing" extension (resolver timings) and the "cacheControl"
// extension (cache hints, version 1) computed while resolving. The caching headers of the
// answer are chosen by the client: a request header "X-Origin-<Name>" is sent back as "<Name>"
// (for example "X-Origin-Cache-Control: max-age=60"), and "X-Origin-Status" sets the status.
// Like a JSON-only server of the GraphQL-over-HTTP convention it honours the request's Accept:
// the first listed type it writes is the answer's ("application/graphql-response+json", or
// "application/json" for that type and the wildcards; no Accept means "application/json"), and
// an Accept that lists none of them is answered 406.
// GET /text?n=N answers N bytes of text/plain. GET /last answers the method, path, headers and
// body of the last GraphQL request as JSON (what a proxy in front of it sent). GET /count answers
// {"count": N}, the number of GraphQL requests answered so far. The field
// `slow(ms)` answers after that many milliseconds. It stops on SIGTERM or when its stdin closes.

const http = require('http');
const { graphql, buildSchema, defaultFieldResolver } = require('graphql');

const schema = buildSchema(`
  type User {
    id: ID!
    name: String
  }
  type Query {
    hello: String
    user(id: ID!): User
    uncached: String
    fraction: String
    negative: String
    scopeOnly: String
    fails: String
    slow(ms: Int!): String
  }
`);

// Cache hints per field: maximum age in seconds and scope.
const hints = {
  'Query.hello': { maxAge: 60 },
  'Query.user': { maxAge: 30, scope: 'PRIVATE' },
  'User.name': { maxAge: 10 },
  'Query.fraction': { maxAge: 12.7 },
  'Query.negative': { maxAge: -5 },
  'Query.scopeOnly': { scope: 'PRIVATE' },
};

const root = {
  hello: () => 'world',
  user: ({ id }) => ({ id, name: `user ${id}` }),
  uncached: () => 'fresh',
  fraction: () => 'f',
  negative: () => 'n',
  scopeOnly: () => 's',
  slow: ({ ms }) => new Promise((resolve) => setTimeout(() => resolve('slept'), ms)),
  fails: () => {
    throw new Error('resolver failed');
  },
};

function pathList(path) {
  const out = [];
  for (let p = path; p; p = p.prev) out.unshift(p.key);
  return out;
}

async function execute(request) {
  const start = process.hrtime.bigint();
  const startTime = new Date();
  const resolvers = [];
  const cacheHints = [];
  const fieldResolver = (source, args, context, info) => {
    const offset = process.hrtime.bigint() - start;
    const hint = hints[`${info.parentType.name}.${info.fieldName}`];
    if (hint) cacheHints.push({ path: pathList(info.path), ...hint });
    try {
      return info.parentType.name === 'Query'
        ? root[info.fieldName](args)
        : defaultFieldResolver(source, args, context, info);
    } finally {
      resolvers.push({
        path: pathList(info.path),
        parentType: info.parentType.name,
        fieldName: info.fieldName,
        returnType: String(info.returnType),
        startOffset: Number(offset),
        duration: Number(process.hrtime.bigint() - start - offset),
      });
    }
  };
  const result = await graphql({
    schema,
    source: request.query || '',
    variableValues: request.variables,
    operationName: request.operationName,
    fieldResolver,
  });
  const end = process.hrtime.bigint();
  const answer = { data: result.data };
  if (result.errors) answer.errors = result.errors.map((e) => e.toJSON());
  answer.extensions = {
    tracing: {
      version: 1,
      startTime: startTime.toISOString(),
      endTime: new Date().toISOString(),
      duration: Number(end - start),
      execution: { resolvers },
    },
    cacheControl: { version: 1, hints: cacheHints },
  };
  return answer;
}

let last = null;
let count = 0;

// The answer's media type for an Accept header, or null when none is acceptable.
function answerType(accept) {
  if (!accept) return 'application/json';
  for (const item of accept.split(',')) {
    const type = item.split(';')[0].trim().toLowerCase();
    if (type === 'application/graphql-response+json') return type;
    if (type === 'application/json' || type === 'application/*' || type === '*/*') {
      return 'application/json';
    }
  }
  return null;
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (req.method === 'GET' && url.pathname === '/text') {
    const n = Number(url.searchParams.get('n') || '10');
    res.writeHead(500, { 'Content-Type': 'text/plain' });
    res.end('e'.repeat(Math.max(0, n)));
    return;
  }
  if (req.method === 'GET' && url.pathname === '/last') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(last));
    return;
  }
  if (req.method === 'GET' && url.pathname === '/count') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ count }));
    return;
  }
  if (req.method !== 'POST' || url.pathname !== '/graphql') {
    res.writeHead(404);
    res.end();
    return;
  }
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', async () => {
    count += 1;
    last = {
      method: req.method,
      path: req.url,
      headers: req.headers,
      body: Buffer.concat(chunks).toString('utf8'),
    };
    const type = answerType(req.headers.accept);
    if (type === null) {
      res.writeHead(406, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ errors: [{ message: 'no acceptable media type' }] }));
      return;
    }
    let body;
    try {
      body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    } catch (e) {
      res.writeHead(400, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ errors: [{ message: 'invalid JSON body' }] }));
      return;
    }
    const answer = Array.isArray(body)
      ? await Promise.all(body.map(execute))
      : await execute(body);
    const headers = { 'Content-Type': type };
    let status = 200;
    for (const [name, value] of Object.entries(req.headers)) {
      if (!name.startsWith('x-origin-')) continue;
      const header = name.slice('x-origin-'.length);
      if (header === 'status') {
        status = Number(value);
      } else {
        headers[header] = value;
      }
    }
    res.writeHead(status, headers);
    res.end(JSON.stringify(answer));
  });
});

server.listen(Number(process.argv[2] || 0), '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});

const stop = () => server.close(() => process.exit(0));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
