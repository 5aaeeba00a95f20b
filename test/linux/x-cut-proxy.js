'use strict';
// A TCP proxy in front of an X server that breaks every connection at the
// first request of one kind: the request is not passed on, and both sides
// are closed, as if the server had gone away in the middle of a call.
//
//   node x-cut-proxy.js DISPLAY_NUMBER OPCODE
//
// It listens on 127.0.0.1 at the port of a free display number and prints
// "ready N", so that DISPLAY=127.0.0.1:N reaches the server through it. It
// prints "cut" for each connection it breaks, and ends when its stdin
// closes.
const net = require('net');

const [display, opcodeText] = process.argv.slice(2);
const cutOpcode = Number(opcodeText);
const serverPath = `/tmp/.X11-unix/X${display}`;

// The client's stream: its setup request first (a 12-byte header with the
// lengths of the authorization name and data, each padded to 4 bytes), then
// requests whose length in 4-byte units is in bytes 2-3, or, when that is
// 0 (BIG-REQUESTS), in bytes 4-7.
function splitter(onRequest, onCut) {
  let buffered = Buffer.alloc(0);
  let littleEndian = true;
  let setupDone = false;
  return (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    for (;;) {
      if (!setupDone) {
        if (buffered.length < 12) return;
        littleEndian = buffered[0] === 0x6c;
        const read16 = (at) => (littleEndian ? buffered.readUInt16LE(at) : buffered.readUInt16BE(at));
        const pad = (n) => (n + 3) & ~3;
        const size = 12 + pad(read16(6)) + pad(read16(8));
        if (buffered.length < size) return;
        onRequest(buffered.subarray(0, size));
        buffered = buffered.subarray(size);
        setupDone = true;
        continue;
      }
      if (buffered.length < 4) return;
      let size = 4 * (littleEndian ? buffered.readUInt16LE(2) : buffered.readUInt16BE(2));
      if (size === 0) {
        if (buffered.length < 8) return;
        size = 4 * (littleEndian ? buffered.readUInt32LE(4) : buffered.readUInt32BE(4));
      }
      if (buffered.length < size) return;
      if (buffered[0] === cutOpcode) {
        onCut();
        return;
      }
      onRequest(buffered.subarray(0, size));
      buffered = buffered.subarray(size);
    }
  };
}

const proxy = net.createServer((client) => {
  const server = net.connect(serverPath);
  const cut = () => {
    if (!client.destroyed) process.stdout.write('cut\n');
    client.destroy();
    server.destroy();
  };
  server.on('data', (data) => client.write(data));
  client.on('data', splitter((request) => server.write(request), cut));
  client.on('error', cut);
  server.on('error', cut);
  client.on('close', cut);
  server.on('close', cut);
});

// Display numbers far from the ones Xvfb picks for the sessions.
function listen(number) {
  proxy.once('error', () => listen(number + 1));
  proxy.listen(6000 + number, '127.0.0.1', () => {
    proxy.removeAllListeners('error');
    process.stdout.write(`ready ${number}\n`);
  });
}
listen(400 + Math.floor(Math.random() * 200));

process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
