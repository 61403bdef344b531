#!/usr/bin/python3
"""Crash-report upload server for the tests.

Accepts multipart/form-data POSTs on a free loopback port and records each one
in FOLDER/upload-N/ (N counts from 1):
  request.json  {"method", "target", "content_type",
                 "headers": [[name, value], ...] in the order received,
                 "fields": {name: value},
                 "files": [{"field", "filename", "content_type", "stored"}]}
  file-K        the content of the K-th file part (K counts from 1)
A record appears whole (it is written aside and renamed), before the answer
is sent. Answers every POST with --status (default 200); with --interim, an
interim "100 Continue" goes before that final answer.

Prints "port N" on its standard output once it listens. With --cert and --key
it speaks TLS.
"""

import argparse
import email.parser
import email.policy
import http.server
import json
import os
import ssl
import sys
import tempfile


def parse_form(content_type, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    if not message.is_multipart():
        raise ValueError("not a multipart body")
    fields = {}
    files = []
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        content = part.get_payload(decode=True) or b""
        filename = part.get_filename()
        if filename is None:
            fields[name] = content.decode("utf-8")
        else:
            files.append({"field": name, "filename": filename,
                          "content_type": part.get_content_type(), "content": content})
    return fields, files


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        content_type = self.headers.get("Content-Type", "")
        try:
            fields, files = parse_form(content_type, body)
        except Exception as error:  # a malformed upload is recorded as such
            fields, files = {"!error": str(error)}, []
        self.server.record(self.command, self.path, content_type, list(self.headers.items()), fields, files)
        answer = b"ok"
        if self.server.interim:
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            self.wfile.flush()
        self.send_response(self.server.status)
        self.send_header("Content-Length", str(len(answer)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(answer)
        self.close_connection = True

    def log_message(self, format, *args):
        sys.stderr.write("crash_upload_server: " + (format % args) + "\n")


class Server(http.server.HTTPServer):
    def __init__(self, folder, status, interim):
        super().__init__(("127.0.0.1", 0), Handler)
        self.folder = folder
        self.status = status
        self.interim = interim
        self.count = 0

    def record(self, method, target, content_type, headers, fields, files):
        self.count += 1
        staging = tempfile.mkdtemp(dir=self.folder, prefix=".staging-")
        described = []
        for index, part in enumerate(files, start=1):
            stored = "file-%d" % index
            with open(os.path.join(staging, stored), "wb") as out:
                out.write(part["content"])
            described.append({"field": part["field"], "filename": part["filename"],
                              "content_type": part["content_type"], "stored": stored})
        with open(os.path.join(staging, "request.json"), "w", encoding="utf-8") as out:
            json.dump({"method": method, "target": target, "content_type": content_type,
                       "headers": headers, "fields": fields, "files": described}, out)
        os.rename(staging, os.path.join(self.folder, "upload-%d" % self.count))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--interim", action="store_true")
    options = parser.parse_args()
    server = Server(options.folder, options.status, options.interim)
    if options.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.cert, options.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
