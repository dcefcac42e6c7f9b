#!/usr/bin/env node
// The Node.js peer of bench/ui/export_bench.py: the MongoDB driver for Node.js reads a collection of the bench's test
// server and writes it as the python peer does, streamed through the cursor and written in 64 KiB chunks.
//   node export_peer.js PORT COLLECTION OUT csv
//   node export_peer.js PORT COLLECTION OUT json LAYOUT   (LAYOUT: the bench's JSON object of layout frame)
'use strict';
const fs = require('fs');
const { MongoClient } = require('mongodb');

const FLUSH = 1 << 16;

// A value as the python peer writes it into a CSV cell: dates as ISO text with milliseconds and no zone,
// subdocuments and arrays as compact JSON.
function cellText(v) {
  if (v === null || v === undefined) return '';
  if (v instanceof Date) return v.toISOString().slice(0, -1);
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

function jsonText(v) {
  return v instanceof Date ? JSON.stringify(v.toISOString().slice(0, -1)) : JSON.stringify(v);
}

function quoted(text) {
  return '"' + text.replace(/"/g, '""') + '"';
}

async function main() {
  const [port, collection, out, format, layoutText] = process.argv.slice(2);
  if (!out || (format !== 'csv' && !(format === 'json' && layoutText))) {
    console.error('usage: export_peer.js PORT COLLECTION OUT csv | export_peer.js PORT COLLECTION OUT json LAYOUT');
    process.exit(2);
  }
  const layout = format === 'json' ? JSON.parse(layoutText) : null;
  // The 3.x line is the driver's last that serves a server of wire version 5, as the test server is.
  const client = await MongoClient.connect(`mongodb://127.0.0.1:${port}/`, { useUnifiedTopology: true });
  const fd = fs.openSync(out, 'w');
  let chunk = '';
  const put = (text) => {
    chunk += text;
    if (chunk.length >= FLUSH) {
      fs.writeSync(fd, chunk);
      chunk = '';
    }
  };
  try {
    const cursor = client.db('bench').collection(collection).find({}, { projection: { _id: 0 } });
    let header = null;
    if (layout) put(layout.head);
    for await (const doc of cursor) {
      if (layout) {
        if (header !== null) put(layout.recordJoin);
        header = true;
        let record = layout.recordOpen;
        let first = true;
        for (const key in doc) {
          if (!first) record += layout.fieldJoin;
          first = false;
          record += layout.fieldPrefix + JSON.stringify(key) + ':' + jsonText(doc[key]);
        }
        put(record + layout.recordClose);
        continue;
      }
      if (header === null) {
        header = Object.keys(doc);
        put(header.map(quoted).join(',') + '\r\n');
      }
      put(header.map((k) => quoted(cellText(doc[k]))).join(',') + '\r\n');
    }
    if (layout) put((header !== null ? layout.tailAfterRecords : '') + layout.tail);
    fs.writeSync(fd, chunk);
  } finally {
    fs.closeSync(fd);
    await client.close();
  }
}

main().catch((e) => {
  console.error('export_peer.js: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
