#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that plays the network between the program and its server.

    netproxy.py (--to-socket PATH | --to-host HOST --to-port PORT) [--port N] [--delay MS]
                [--control-port N] [--engine-config FROM TO]

It listens on 127.0.0.1 (port 0: any free port) and relays each connection to the server
(a Unix socket, e.g. DIR/.s.PGSQL.PORT, or a TCP address), holding every chunk back by the
one-way delay in each direction. A connection's bytes keep their order; connections do not
wait for one another.

It counts round trips, the waits the client sees: a send from the client counts one when an
answer from the server has reached the client since the client's previous send (the first
send of a connection counts one). Pipelined statements sent together count once; the
client's goodbye (the protocol's Terminate message alone) counts none.

Control: one command a line on standard input, or on the TCP control port (127.0.0.1, given
with --control-port; 0 picks one), answered with one line:
    counts      -> "counts total=T serial=S links=N c1=R1 c2=R2 ..." (cK: the K-th connection)
    reset       -> "ok" (all counts to zero, closed connections forgotten; the next send of
                   each connection counts again)
    delay MS    -> "ok" (the one-way delay from now on)
    stall [MS]  -> "ok" (relay nothing either way, new connections included; the sockets stay
                   open; with MS, relay again by itself after MS milliseconds)
    resume      -> "ok" (relay what was held back, and go on)
    drop        -> "ok" (close every relayed connection, both ends)
    quit        -> "ok", then the proxy ends
`serial` counts the waits of all connections together, as a user waits for them: a send on
any connection counts one when an answer has reached any client since the last counted send
and at least the one-way delay has passed since it. Two connections working at the same time
(with a delay) count as one: a send within the delay of a counted one cannot be waiting for
that one's answer, which takes twice the delay to come.

--engine-config copies the program's engine configuration FROM to TO with every alias
reaching the server through the proxy (HOST 127.0.0.1, PORT the proxy's) and without TLS,
which the test servers do not offer (asking for it would cost a round trip of its own).

On start it prints "port N" (and "control N") on standard output.
"""

import argparse
import asyncio
import sys
import time


# The client's goodbye: nobody waits for an answer to it.
TERMINATE = b"X\x00\x00\x00\x04"


class Counts:
    def __init__(self):
        self.next_id = 0
        self.links = {}            # connection id -> round trips
        self.serial = 0
        self.answered_any = True   # an answer reached a client since the last serial count
        self.last_serial = None    # when the last serial count was made

    def reset(self, links):
        self.links = {link.id: 0 for link in links}
        self.serial = 0
        self.answered_any = True
        self.last_serial = None
        for link in links:
            link.answered = True

    def line(self):
        per = " ".join(f"c{cid}={n}" for cid, n in sorted(self.links.items()))
        return f"counts total={sum(self.links.values())} serial={self.serial} links={len(self.links)} {per}".rstrip()


def write_engine_config(source, target, port):
    """The aliases of `source` through the proxy, written to `target`."""
    lines = []
    with open(source, encoding="utf-8") as f:
        for line in f.read().splitlines():
            key = line.split("=", 1)[0].strip().upper()
            if "=" in line and key in ("HOST", "HOSTADDR", "PORT", "SSLMODE", "GSSENCMODE"):
                continue
            lines.append(line)
            if line.strip().startswith("["):
                lines += ["HOST = 127.0.0.1", f"PORT = {port}", "SSLMODE = disable", "GSSENCMODE = disable"]
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


class Proxy:
    def __init__(self, args):
        self.args = args
        self.delay = args.delay / 1000.0
        self.counts = Counts()
        self.links = set()
        self.flowing = asyncio.Event()
        self.flowing.set()
        self.auto_resume = None
        self.done = asyncio.Event()

    # ------------------------------------------------------------ relaying

    async def open_upstream(self):
        if self.args.to_socket:
            return await asyncio.open_unix_connection(self.args.to_socket)
        return await asyncio.open_connection(self.args.to_host, self.args.to_port)

    async def serve(self, client_reader, client_writer):
        try:
            server_reader, server_writer = await self.open_upstream()
        except OSError as e:
            print(f"netproxy: cannot reach the server: {e}", file=sys.stderr, flush=True)
            client_writer.close()
            return
        link = Link(self, client_writer, server_writer)
        self.links.add(link)
        try:
            await asyncio.gather(
                link.pump(client_reader, server_writer, from_client=True),
                link.pump(server_reader, client_writer, from_client=False),
            )
        except asyncio.CancelledError:
            pass                     # the proxy is ending
        finally:
            link.close()
            self.links.discard(link)

    # ------------------------------------------------------------ control

    def cancel_resume(self):
        if self.auto_resume:
            self.auto_resume.cancel()
            self.auto_resume = None

    def command(self, text):
        words = text.split()
        if not words:
            return None
        verb = words[0]
        if verb == "counts":
            return self.counts.line()
        if verb == "reset":
            self.counts.reset(self.links)
        elif verb == "delay" and len(words) == 2:
            self.delay = float(words[1]) / 1000.0
        elif verb == "stall" and len(words) <= 2:
            self.flowing.clear()
            self.cancel_resume()
            if len(words) == 2:     # a link that comes back by itself
                self.auto_resume = asyncio.get_running_loop().call_later(float(words[1]) / 1000.0, self.flowing.set)
        elif verb == "resume":
            self.cancel_resume()
            self.flowing.set()
        elif verb == "drop":
            for link in list(self.links):
                link.close()
        elif verb == "quit":
            self.done.set()
        else:
            return f"error unknown command {text.strip()!r}"
        return "ok"

    async def control_client(self, reader, writer):
        try:
            while not reader.at_eof():
                line = await reader.readline()
                answer = self.command(line.decode(errors="replace"))
                if answer is not None:
                    writer.write((answer + "\n").encode())
                    await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            writer.close()

    async def control_stdin(self):
        loop = asyncio.get_running_loop()
        reader = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
        while True:
            line = await reader.readline()
            if not line:            # the owner closed our input: it has gone
                self.done.set()
                return
            answer = self.command(line.decode(errors="replace"))
            if answer is not None:
                print(answer, flush=True)

    async def run(self):
        server = await asyncio.start_server(self.serve, "127.0.0.1", self.args.port)
        port = server.sockets[0].getsockname()[1]
        if self.args.engine_config:
            write_engine_config(*self.args.engine_config, port)
        print(f"port {port}", flush=True)
        tasks = [asyncio.create_task(self.control_stdin())]
        if self.args.control_port is not None:
            control = await asyncio.start_server(self.control_client, "127.0.0.1", self.args.control_port)
            print(f"control {control.sockets[0].getsockname()[1]}", flush=True)
        await self.done.wait()
        server.close()
        for link in list(self.links):
            link.close()
        for task in tasks:
            task.cancel()


class Link:
    """One relayed connection: both directions, each through its own queue so that a delay
    holds bytes back without reordering them."""

    def __init__(self, proxy, client_writer, server_writer):
        self.proxy = proxy
        counts = proxy.counts
        counts.next_id += 1
        self.id = counts.next_id
        counts.links[self.id] = 0
        self.answered = True      # an answer reached the client since its previous send
        self.writers = (client_writer, server_writer)
        self.forwards = []
        self.closed = False

    def client_sent(self):
        counts = self.proxy.counts
        if self.answered:
            counts.links[self.id] = counts.links.get(self.id, 0) + 1
            self.answered = False
        now = time.monotonic()
        if counts.answered_any and (counts.last_serial is None
                                    or now - counts.last_serial >= self.proxy.delay):
            counts.serial += 1
            counts.answered_any = False
            counts.last_serial = now

    def client_received(self):
        self.answered = True
        self.proxy.counts.answered_any = True

    async def pump(self, reader, writer, from_client):
        queue = asyncio.Queue()
        forward = asyncio.create_task(self.forward(queue, writer, from_client))
        self.forwards.append(forward)
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                if from_client and data != TERMINATE:
                    self.client_sent()
                await queue.put((time.monotonic() + self.proxy.delay, data))
        except (ConnectionError, OSError):
            pass
        await queue.put((0, b""))
        try:
            await forward
        except (ConnectionError, OSError, asyncio.CancelledError):
            pass
        self.close()

    async def forward(self, queue, writer, from_client):
        proxy = self.proxy
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            await proxy.flowing.wait()
            if self.closed:
                return
            if not data:             # the sender has finished: so does the receiver
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()
            if not from_client:
                self.client_received()

    def close(self):
        if self.closed:
            return
        self.closed = True
        for writer in self.writers:
            writer.close()
        for task in self.forwards:   # a stalled relay holds nothing any more
            task.cancel()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    target = parser.add_mutually_exclusive_group(required=True)
    target.add_argument("--to-socket", help="the server's Unix socket (DIR/.s.PGSQL.PORT)")
    target.add_argument("--to-host", help="the server's host")
    parser.add_argument("--to-port", type=int, default=5432)
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free one)")
    parser.add_argument("--delay", type=float, default=0.0, help="one-way delay in ms, each direction")
    parser.add_argument("--control-port", type=int, default=None)
    parser.add_argument("--engine-config", nargs=2, metavar=("FROM", "TO"),
                        help="write the engine configuration FROM with its aliases through the proxy to TO")
    args = parser.parse_args()
    try:
        asyncio.run(Proxy(args).run())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
