#!/usr/bin/env python3
"""A small HTTP(S) server for the module's transfer tests, on 127.0.0.1 and a free port.

Prints "PORT <n>" on one line once it listens, then serves until killed. With --cert and --key
it speaks TLS with that certificate. Paths:

  /echo...        the request as JSON: method, path, headers, body, for every method
  /status/<code>  that status with a short text body
  /chunked        five chunks of a chunked body, 0.2 s apart (no Content-Length)
  /short          announces 1000 bytes, sends 100, closes the connection
  /long           announces 10 bytes, sends 30, closes the connection
  /stall          announces 10 bytes, then sends nothing for a minute
  /loop           redirects to itself forever
  /redirect       redirects to /echo/redirected
  /setcookie      sets the cookies session=abc123 and flavor=mint
  /basic          needs Basic credentials user:secret
  /digest         needs Digest (MD5, qop=auth) credentials user:secret
  /empty          200 with an empty body
  /big            5 MB: byte i is i % 251
  /bytes/<n>      n bytes, byte i being i % 251, made and sent 64 KiB at a time
  /gzip           a gzip-encoded text body, offered only to a client that accepts gzip
"""
import argparse
import base64
import gzip
import hashlib
import json
import re
import secrets
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REALM = "velum"
USER = "user"
PASSWORD = "secret"
NONCE = secrets.token_hex(16)
BIG = bytes(i % 251 for i in range(5 * 1024 * 1024))
GZIP_TEXT = b"decoded text " * 100
# 64 KiB of the i % 251 pattern starting at any phase: PATTERN[p:p + PIECE] starts at phase p.
PIECE = 64 * 1024
PATTERN = bytes(i % 251 for i in range(PIECE + 251))


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", content_type="text/plain", headers=()):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def digest_ok(self):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Digest "):
            return False
        fields = {k: (q if q else v) for k, q, v in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', auth[7:])}
        if fields.get("username") != USER or fields.get("nonce") != NONCE or fields.get("realm") != REALM:
            return False
        ha1 = md5(f"{USER}:{REALM}:{PASSWORD}")
        ha2 = md5(f"{self.command}:{fields.get('uri', '')}")
        if fields.get("qop"):
            expected = md5(f"{ha1}:{NONCE}:{fields.get('nc')}:{fields.get('cnonce')}:{fields.get('qop')}:{ha2}")
        else:
            expected = md5(f"{ha1}:{NONCE}:{ha2}")
        return fields.get("response") == expected

    def handle_any(self):
        body = self.read_body()
        path = self.path
        if path.startswith("/echo"):
            report = {
                "method": self.command,
                "path": path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body.decode("latin-1"),
            }
            self.reply(200, json.dumps(report).encode(), "application/json")
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.reply(code, f"status {code}".encode())
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(5):
                piece = f"chunk {i}\n".encode()
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
                time.sleep(0.2)
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 100)
            self.wfile.flush()
            self.close_connection = True
        elif path == "/long":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"0123456789" + b"x" * 20)
            self.wfile.flush()
            self.close_connection = True
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
        elif path == "/liar":
            # Announces far more than it sends, then keeps the connection open.
            self.send_response(200)
            self.send_header("Content-Length", "900000000")
            self.end_headers()
            self.wfile.write(b"y" * 100)
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
        elif path == "/loop":
            self.reply(302, b"", headers=[("Location", "/loop")])
        elif path == "/redirect":
            self.reply(302, b"", headers=[("Location", "/echo/redirected")])
        elif path == "/setcookie":
            self.reply(200, b"ok", headers=[("Set-Cookie", "session=abc123; Path=/"), ("Set-Cookie", "flavor=mint; Path=/")])
        elif path == "/basic":
            expected = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
            if self.headers.get("Authorization") == expected:
                self.reply(200, b"basic welcome")
            else:
                self.reply(401, b"who are you", headers=[("WWW-Authenticate", f'Basic realm="{REALM}"')])
        elif path == "/digest":
            if self.digest_ok():
                self.reply(200, b"digest welcome")
            else:
                challenge = f'Digest realm="{REALM}", qop="auth", nonce="{NONCE}", algorithm=MD5'
                self.reply(401, b"who are you", headers=[("WWW-Authenticate", challenge)])
        elif path == "/empty":
            self.reply(200, b"")
        elif path == "/big":
            self.reply(200, BIG, "application/octet-stream")
        elif path.startswith("/bytes/"):
            size = int(path[len("/bytes/"):])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if self.command != "HEAD":
                sent = 0
                while sent < size:
                    n = min(PIECE, size - sent)
                    phase = sent % 251
                    self.wfile.write(PATTERN[phase:phase + n])
                    sent += n
        elif path == "/gzip":
            if "gzip" in self.headers.get("Accept-Encoding", ""):
                self.reply(200, gzip.compress(GZIP_TEXT), headers=[("Content-Encoding", "gzip")])
            else:
                self.reply(406, b"gzip only")
        else:
            self.reply(404, b"no such path")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
