#!/usr/bin/env python3
"""Opens N keep-alive connections to 127.0.0.1:PORT, sends one request on each (a GET of /, or
the raw request in the file REQUEST when given), reads the answers, then holds them open until
standard input ends. Prints "held N" when all answered.
Usage: idle_conns.py PORT N [REQUEST]"""
import selectors, socket, sys

port, n = int(sys.argv[1]), int(sys.argv[2])
req = b"GET / HTTP/1.1\r\nHost: bench\r\n\r\n"
if len(sys.argv) > 3:
    with open(sys.argv[3], "rb") as f:
        req = f.read()
sel = selectors.DefaultSelector()
socks, pending = [], 0
for i in range(n):
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    s.sendall(req)
    socks.append(s)
    sel.register(s, selectors.EVENT_READ)
    pending += 1
    # Keep the accept queue short: drain answers as we go.
    while pending > 200:
        for key, _ in sel.select(timeout=5):
            key.fileobj.recv(65536)
            sel.unregister(key.fileobj)
            pending -= 1
while pending > 0:
    ev = sel.select(timeout=10)
    if not ev:
        break
    for key, _ in ev:
        key.fileobj.recv(65536)
        sel.unregister(key.fileobj)
        pending -= 1
print("held %d unanswered %d" % (len(socks), pending), flush=True)
sys.stdin.read()
