'use strict';
// Reference printer for the query document tests. Reads one JSON object per line from stdin:
//   {"source": text, "opName": name, "normalized": text, "signature": text}
// and writes one JSON object per line to stdout:
//   {"expected": print of the selected operations and the fragments they use (from source),
//    "actual": print of the reparsed normalized text,
//    "signature": print of the reparsed signature,
//    "error": set when the source, the normalized text or the signature does not parse}
//
// The selection is the proxy's: every operation named opName (every operation when opName is
// empty), then the fragment definitions reached from the first of them, closed over the
// definitions (when a name is defined twice the last definition is searched), every definition
// of a reached name, in document order.
const { parse, print, Kind } = require('graphql');
const readline = require('readline');

function collectSpreads(selectionSet, used, pending) {
  for (const sel of selectionSet.selections) {
    if (sel.kind === Kind.FRAGMENT_SPREAD) {
      if (!used.has(sel.name.value)) {
        used.add(sel.name.value);
        pending.push(sel.name.value);
      }
    } else if (sel.selectionSet) {
      collectSpreads(sel.selectionSet, used, pending);
    }
  }
}

function selected(doc, opName) {
  const ops = doc.definitions.filter(
    (d) => d.kind === Kind.OPERATION_DEFINITION &&
      (opName === '' || (d.name ? d.name.value : '') === opName));
  const frags = doc.definitions.filter((d) => d.kind === Kind.FRAGMENT_DEFINITION);
  const used = new Set();
  if (ops.length > 0) {
    const last = new Map();
    for (const f of frags) last.set(f.name.value, f);
    const pending = [];
    collectSpreads(ops[0].selectionSet, used, pending);
    while (pending.length > 0) {
      const f = last.get(pending.pop());
      if (f) collectSpreads(f.selectionSet, used, pending);
    }
  }
  return {
    kind: Kind.DOCUMENT,
    definitions: ops.concat(frags.filter((f) => used.has(f.name.value))),
  };
}

function handle(req) {
  const out = {};
  let doc;
  try {
    doc = parse(req.source, { noLocation: true });
  } catch (e) {
    return { error: 'source: ' + e.message };
  }
  out.expected = print(selected(doc, req.opName));
  try {
    out.actual = req.normalized === '' ? '' : print(parse(req.normalized, { noLocation: true }));
  } catch (e) {
    out.error = 'normalized: ' + e.message;
    return out;
  }
  try {
    out.signature = req.signature === '' ? '' : print(parse(req.signature, { noLocation: true }));
  } catch (e) {
    out.error = 'signature: ' + e.message;
  }
  return out;
}

const rl = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
rl.on('line', (line) => {
  if (line === '') return;
  let out;
  try {
    out = handle(JSON.parse(line));
  } catch (e) {
    out = { error: 'peer: ' + e.message };
  }
  process.stdout.write(JSON.stringify(out) + '\n');
});
