#!/usr/bin/python3
"""Serves the files of one folder over loopback HTTP for Debian's downloader.

Honours byte ranges, sends at most RATE bytes a second, and logs every request
with its Range header as a JSON line. Prints its port on the first line of its
output, then serves until killed.

usage: media_server.py FOLDER LOG [RATE]
"""
import http.server
import json
import os
import re
import sys
import threading
import time

FOLDER, LOG = sys.argv[1], sys.argv[2]
RATE = int(sys.argv[3]) if len(sys.argv) > 3 else 0
CHUNK = 8192
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.answer(body=False)

    def do_GET(self):
        self.answer(body=True)

    def answer(self, body):
        with log_lock, open(LOG, "a") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "range": self.headers.get("Range")}) + "\n")
        path = os.path.join(FOLDER, os.path.basename(self.path.split("?")[0]))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        size = os.path.getsize(path)
        start, end = 0, size - 1
        wanted = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range") or "")
        if wanted:
            start = int(wanted.group(1))
            if wanted.group(2):
                end = min(end, int(wanted.group(2)))
            if start >= size:
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{size}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        else:
            self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        self.end_headers()
        if not body:
            return
        with open(path, "rb") as media:
            media.seek(start)
            left = end - start + 1
            began = time.monotonic()
            sent = 0
            try:
                while left > 0:
                    chunk = media.read(min(CHUNK, left))
                    self.wfile.write(chunk)
                    left -= len(chunk)
                    sent += len(chunk)
                    if RATE:
                        ahead = sent / RATE - (time.monotonic() - began)
                        if ahead > 0:
                            time.sleep(ahead)
            except (BrokenPipeError, ConnectionResetError):
                pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
