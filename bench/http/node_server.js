// Minimal Node http server answering every request with the given file's
// bytes and the same headers as the agent's report answer.
'use strict';
const fs = require('fs');
const http = require('http');
const [port, file] = process.argv.slice(2);
const body = fs.readFileSync(file);
http.createServer((req, res) => {
  res.writeHead(200, {
    'Content-Type': 'application/json; charset=utf-8',
    'Cache-Control': 'no-store',
    'Vary': 'Origin',
    'Content-Length': body.length,
  });
  res.end(body);
}).listen(Number(port), '127.0.0.1');
