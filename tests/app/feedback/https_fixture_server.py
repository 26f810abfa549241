#!/usr/bin/env python3
"""Feedback service stand-in for the tests: https_fixture_server.py DIR

Makes a test root and a certificate for 127.0.0.1 signed by it (DIR/root.pem), serves HTTPS on
a free port of 127.0.0.1, writes the port to DIR/port, and appends every request it receives
to DIR/requests.jsonl. The first path segment picks the answer."""
import http.server
import json
import os
import ssl
import subprocess
import sys
import time

ANSWERS = {
    "created": (201, '{"extra":[1,2],"id":"fb-123","emailed":false,"queued":true}'),
    "empty": (200, ""),
    "noemailed": (200, '{"id":"fb-9"}'),
    "unprocessable": (422, '{"error":"Message is too long"}'),
    "message": (500, '{"message":"Storage is down"}'),
    "numeric": (500, '{"error":42}'),
    "plain": (503, "down for maintenance"),
}


def make_certificates(folder):
    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder, capture_output=True)

    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "root.key", "-out", "root.pem", "-days", "2",
            "-subj", "/CN=Feedback Test Root",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "root.pem", "-CAkey", "root.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        record = {"method": self.command, "path": self.path,
                  "headers": [[k, v] for k, v in self.headers.items()], "body": body}
        with open(os.path.join(self.server.folder, "requests.jsonl"), "a") as log:
            log.write(json.dumps(record) + "\n")
        scenario = self.path.lstrip("/").split("/", 1)[0]
        if scenario == "silent":
            time.sleep(120)
            return
        if scenario in ("oversized", "oversized-unannounced"):
            # An acknowledgement that never ends: one byte past 1 MiB, with or without a length.
            data = b'{"id":"' + b"x" * (1 << 20) + b'","emailed":true}'
            self.send_response(200)
            if scenario == "oversized":
                self.send_header("Content-Length", str(len(data)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            self.wfile.write(data)
            return
        status, text = ANSWERS.get(scenario, (404, "no such scenario"))
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain" if scenario == "plain" else "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    folder = sys.argv[1]
    make_certificates(folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.folder = folder
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(folder, "port")
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
