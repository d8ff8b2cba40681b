#!/usr/bin/env python3
"""A TCP proxy that delays every byte by a fixed one-way time in each
direction, so that a client on loopback pays a real link's round trips.

    latency_proxy.py LISTEN_ADDRESS SERVER_ADDRESS ONE_WAY_MS PORT [PORT ...]

Listens on LISTEN_ADDRESS at each PORT (the control port and the server's
passive ports) and forwards each connection to SERVER_ADDRESS at the same
port. The server must announce LISTEN_ADDRESS in its PASV replies. Prints
"ready" once every port listens.

The kernel of the machines here has no netem, so `tc` cannot add delay;
this does it in user space. A connection is opened to the server only one
delay after the client's, and the server's first bytes travel one delay
back, so the greeting arrives one round trip after the connect as on a real
link. Bytes keep their order; each chunk is released when its time comes."""
import asyncio
import sys
import time


async def pump(reader, writer, delay):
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
            writer.write(data)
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


async def forward(client_reader, client_writer, server_address, port, delay):
    await asyncio.sleep(delay)  # the SYN's way to the server
    try:
        server_reader, server_writer = await asyncio.open_connection(server_address, port)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer, delay),
                         pump(server_reader, client_writer, delay))
    server_writer.close()
    client_writer.close()


async def main():
    listen_address, server_address, one_way_ms = sys.argv[1], sys.argv[2], float(sys.argv[3])
    delay = one_way_ms / 1000.0
    for port in (int(p) for p in sys.argv[4:]):
        await asyncio.start_server(
            lambda r, w, port=port: forward(r, w, server_address, port, delay),
            listen_address, port, reuse_address=True)
    print("ready", flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main())
