#!/usr/bin/env python3
"""A TCP proxy that delays every byte by a fixed one-way time in each
direction, so that a client on loopback pays a real link's round trips.

    latency_proxy.py [--cut-after BYTES] [--count FILE] LISTEN_ADDRESS SERVER_ADDRESS ONE_WAY_MS PORT [PORT ...]

Listens on LISTEN_ADDRESS at each PORT (the control port and the server's
passive ports) and forwards each connection to SERVER_ADDRESS at the same
port. The server must announce LISTEN_ADDRESS in its PASV replies. Prints
"ready" once every port listens.

The kernel of the machines here has no netem, so `tc` cannot add delay;
this does it in user space. A connection is opened to the server only one
delay after the client's, and the server's first bytes travel one delay
back, so the greeting arrives one round trip after the connect as on a real
link. Bytes keep their order; each chunk is released when its time comes.

--cut-after BYTES resets the first data connection (any port but the
first) once BYTES have passed it in either direction, as a dropped link
does; --count FILE keeps in FILE the bytes that passed every connection,
both directions, so far (rewritten as they pass, at most ten times a
second, and when a connection ends)."""
import argparse
import asyncio
import socket
import struct
import time


class Wire:
    """What passes the proxy: the byte count and the one cut."""

    def __init__(self, cut_after, count_file):
        self.cut_after = cut_after
        self.count_file = count_file
        self.total = 0
        self.written_at = 0.0
        self.cut_done = cut_after is None

    def passed(self, count):
        self.total += count
        now = time.monotonic()
        if self.count_file and now - self.written_at > 0.1:
            self.save()

    def save(self):
        if self.count_file:
            self.written_at = time.monotonic()
            with open(self.count_file, "w") as f:
                f.write(f"{self.total}\n")


WIRE = Wire(None, None)


class Cut:
    """One data connection's bytes, both directions, against the cut."""

    def __init__(self, eligible):
        self.eligible = eligible and not WIRE.cut_done
        self.moved = 0
        self.writers = []

    def take(self, count):
        """True when the connection is to be cut now."""
        self.moved += count
        if self.eligible and not WIRE.cut_done and self.moved >= WIRE.cut_after:
            WIRE.cut_done = True
            for w in self.writers:
                sock = w.get_extra_info("socket")
                if sock is not None:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                w.transport.abort()
            return True
        return False


async def pump(reader, writer, delay, cut):
    """Copies reader to writer, each chunk held until delay seconds after it
    arrived. Reading goes on while earlier chunks wait, as on a link whose
    bandwidth is not the limit."""
    queue = asyncio.Queue()

    async def release():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            if cut.take(len(data)):
                break
            writer.write(data)
            WIRE.passed(len(data))
            await writer.drain()
        try:
            writer.write_eof()
        except OSError:
            pass

    sender = asyncio.ensure_future(release())
    try:
        while True:
            data = await reader.read(1 << 16)
            queue.put_nowait((time.monotonic() + delay, data or None))
            if not data:
                break
    except OSError:
        queue.put_nowait((time.monotonic() + delay, None))
    try:
        await sender
    except OSError:
        pass


async def forward(client_reader, client_writer, server_address, port, delay, data_port):
    await asyncio.sleep(delay)  # the SYN's way to the server
    try:
        server_reader, server_writer = await asyncio.open_connection(server_address, port)
    except OSError:
        client_writer.close()
        return
    cut = Cut(data_port)
    cut.writers = [client_writer, server_writer]
    await asyncio.gather(pump(client_reader, server_writer, delay, cut),
                         pump(server_reader, client_writer, delay, cut), return_exceptions=True)
    server_writer.close()
    client_writer.close()
    WIRE.save()


async def main():
    global WIRE
    ap = argparse.ArgumentParser()
    ap.add_argument("--cut-after", type=int)
    ap.add_argument("--count")
    ap.add_argument("listen_address")
    ap.add_argument("server_address")
    ap.add_argument("one_way_ms", type=float)
    ap.add_argument("ports", type=int, nargs="+")
    args = ap.parse_args()
    WIRE = Wire(args.cut_after, args.count)
    delay = args.one_way_ms / 1000.0
    first = args.ports[0]
    for port in args.ports:
        await asyncio.start_server(
            lambda r, w, port=port: forward(r, w, args.server_address, port, delay, port != first),
            args.listen_address, port, reuse_address=True)
    print("ready", flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main())
