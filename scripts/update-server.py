#!/usr/bin/python3
"""A local HTTPS release server for the update tests.

Serves the files of --root on 127.0.0.1 with the given certificate and prints "port N" once it
listens. Besides plain files it answers:
  /status/<code>            an empty answer with that status (204: no update)
  /redirect?to=<address>    302 to the address
  /stream/<file>            the file without Content-Length (chunked)
  <file> beside <file>.status  an empty answer with the status that file holds
"""
import argparse
import http.server
import os
import ssl
import sys
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/status/"):
            self.send_response(int(url.path[len("/status/"):]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if url.path == "/redirect":
            to = urllib.parse.parse_qs(url.query)["to"][0]
            self.send_response(302)
            self.send_header("Location", to)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        stream = url.path.startswith("/stream/")
        name = url.path[len("/stream/"):] if stream else url.path.lstrip("/")
        path = os.path.join(self.server.root, name)
        if "/" not in name and os.path.isfile(path + ".status"):
            with open(path + ".status") as f:
                self.send_response(int(f.read().strip()))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "/" in name or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json" if name.endswith(".json") else "application/octet-stream")
        size = os.path.getsize(path)
        if stream:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        with open(path, "rb") as f:
            while True:
                block = f.read(1 << 16)
                if not block:
                    break
                try:
                    if stream:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
                    else:
                        self.wfile.write(block)
                except (BrokenPipeError, ConnectionResetError):
                    return
            if stream:
                self.wfile.write(b"0\r\n\r\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.root = args.root
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port", server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
