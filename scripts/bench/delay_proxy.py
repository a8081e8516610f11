#!/usr/bin/env python3
"""A TCP proxy that delays every byte by a fixed time each way, for the benchmark's shaped
link (the kernel here has no netem). Each accepted connection first waits one round trip, as
a TCP handshake over the link would, then connects to the upstream port; every piece read on
one side is written to the other side the one-way delay after it was read, in order. At most
4 MiB per direction are on their way at once, so a reader that stops reading holds the
sender back as a real link would. Loopback only.

Usage: delay_proxy.py LISTEN_PORT UPSTREAM_PORT ONE_WAY_DELAY_MS
"""
import asyncio
import sys
import time

PIECE = 64 * 1024
IN_FLIGHT_PIECES = 64


async def pump(reader, writer, delay):
    queue = asyncio.Queue(IN_FLIGHT_PIECES)

    async def forward():
        while True:
            due, data = await queue.get()
            pause = due - time.monotonic()
            if pause > 0:
                await asyncio.sleep(pause)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()

    sender = asyncio.ensure_future(forward())
    try:
        while True:
            data = await reader.read(PIECE)
            await queue.put((time.monotonic() + delay, data))
            if not data:
                break
        await sender
    except (ConnectionError, OSError):
        sender.cancel()
        writer.transport.abort()


async def serve(client_reader, client_writer, upstream_port, delay):
    # The handshake of a real link costs one round trip before the first request leaves.
    await asyncio.sleep(2 * delay)
    try:
        upstream_reader, upstream_writer = await asyncio.open_connection("127.0.0.1", upstream_port)
    except OSError:
        client_writer.transport.abort()
        return
    await asyncio.gather(pump(client_reader, upstream_writer, delay),
                         pump(upstream_reader, client_writer, delay),
                         return_exceptions=True)
    for writer in (client_writer, upstream_writer):
        writer.transport.abort()


async def main():
    listen_port, upstream_port = int(sys.argv[1]), int(sys.argv[2])
    delay = float(sys.argv[3]) / 1000
    server = await asyncio.start_server(
        lambda r, w: serve(r, w, upstream_port, delay), "127.0.0.1", listen_port)
    print(f"delaying 127.0.0.1:{listen_port} -> :{upstream_port} by {delay * 1000:g} ms each way",
          flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
