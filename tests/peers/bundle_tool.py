#!/usr/bin/python3
"""Signs application bundles and packs them into zip archives the way the
program's downloads come, with the openssl command and Python's zipfile, so
that the program's verifier and extractor meet bytes they did not write.

usage:
  bundle_tool.py key FOLDER [--ec] [--name CN]
      a private key (FOLDER/key.pem) and a self-signed certificate
      (FOLDER/cert.pem); prints the signer's identity
  bundle_tool.py identity CERT
      prints the identity: the SHA-256 of the certificate's public key (DER)
  bundle_tool.py sign BUNDLE KEY CERT
      writes Contents/_CodeSignature/ (CodeResources, CodeSignature,
      CodeCertificate.pem) over the bundle's files and links
  bundle_tool.py zip ARCHIVE ROOT [--attr PATH NAME VALUE]...
                 [--raw NAME CONTENT]... [--raw-link NAME TARGET]...
                 [--raw-unicode NAME UNICODE_NAME CONTENT]...
                 [--zeros NAME BYTES]... [--bzip2 NAME CONTENT]...
                 [--claim NAME BYTES]... [--bad-crc NAME]... [--encrypted NAME]...
      packs every file, folder and symbolic link under ROOT with names
      relative to it; each --attr adds the sidecar "__MACOSX/dir/._leaf" of
      PATH holding the attribute NAME with the text VALUE; --raw and
      --raw-link add an entry of exactly that name (a file with the text, or
      a symbolic link), after the tree; --raw-unicode a file whose Unicode
      path field (which unzip prefers) names it UNICODE_NAME; --zeros a
      deflated file of BYTES zero bytes, --bzip2 a file compressed with
      bzip2. Then, in both headers of the entry NAME, --claim states BYTES as
      its uncompressed size (the data stays), --bad-crc spoils its CRC and
      --encrypted sets its encryption flag
"""
import base64
import hashlib
import json
import os
import stat
import struct
import subprocess
import sys
import zipfile
import zlib

SIGNATURE_FOLDER = os.path.join("Contents", "_CodeSignature")


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options).stdout


def identity(cert):
    public_pem = run("openssl", "x509", "-in", cert, "-pubkey", "-noout")
    der = run("openssl", "pkey", "-pubin", "-outform", "DER", input=public_pem)
    return hashlib.sha256(der).hexdigest()


def make_key(folder, ec, name):
    os.makedirs(folder, exist_ok=True)
    key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "cert.pem")
    algorithm = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"] if ec else ["-newkey", "rsa:2048"]
    run("openssl", "req", "-x509", *algorithm, "-nodes", "-keyout", key, "-out", cert, "-days", "3650",
        "-subj", "/CN=" + name)
    print(identity(cert))


def manifest_lines(bundle):
    lines = []
    for folder, folders, files in os.walk(bundle):
        relative_folder = os.path.relpath(folder, bundle)
        if relative_folder == SIGNATURE_FOLDER:
            folders[:] = []
            continue
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.normpath(os.path.join(relative_folder, name))
            if os.path.islink(path):
                digest = hashlib.sha256(os.readlink(path).encode()).hexdigest()
                lines.append("link %s %s\n" % (digest, relative))
            elif os.path.isfile(path):
                with open(path, "rb") as content:
                    digest = hashlib.sha256(content.read()).hexdigest()
                lines.append("file %s %s\n" % (digest, relative))
        folders[:] = [f for f in folders if not os.path.islink(os.path.join(folder, f))]
    return sorted(lines, key=lambda line: line.split(" ", 2)[2].encode())


def sign(bundle, key, cert):
    folder = os.path.join(bundle, SIGNATURE_FOLDER)
    os.makedirs(folder, exist_ok=True)
    manifest = os.path.join(folder, "CodeResources")
    with open(manifest, "w") as out:
        out.writelines(manifest_lines(bundle))
    run("openssl", "dgst", "-sha256", "-sign", key, "-out", os.path.join(folder, "CodeSignature"), manifest)
    with open(cert, "rb") as source, open(os.path.join(folder, "CodeCertificate.pem"), "wb") as target:
        target.write(source.read())


def link_info(name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    return info, target


def unicode_info(name, unicode_name):
    info = zipfile.ZipInfo(name)
    encoded = unicode_name.encode()
    field = struct.pack("<BI", 1, zlib.crc32(name.encode())) + encoded
    info.extra = struct.pack("<HH", 0x7075, len(field)) + field
    return info


def pack(archive, root, attributes, raws, raw_links, raw_unicodes=(), zeros=(), bzip2s=()):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, folders, files in os.walk(root):
            for name in sorted(folders) + sorted(files):
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, root)
                if os.path.islink(path):
                    z.writestr(*link_info(relative, os.readlink(path)))
                else:
                    z.write(path, relative)
            folders[:] = [f for f in folders if not os.path.islink(os.path.join(folder, f))]
        sidecars = {}
        for path, name, value in attributes:
            sidecars.setdefault(path, {})[name] = base64.b64encode(os.fsencode(value)).decode()
        for path, values in sidecars.items():
            head, leaf = os.path.split(path)
            z.writestr(os.path.join("__MACOSX", head, "._" + leaf), json.dumps(values))
        for name, content in raws:
            z.writestr(name, content)
        for name, target in raw_links:
            z.writestr(*link_info(name, target))
        for name, unicode_name, content in raw_unicodes:
            z.writestr(unicode_info(name, unicode_name), content)
        for name, size in zeros:
            with z.open(name, "w") as entry:
                for _ in range(int(size) // (1 << 20)):
                    entry.write(bytes(1 << 20))
                entry.write(bytes(int(size) % (1 << 20)))
        for name, content in bzip2s:
            z.writestr(name, content, compress_type=zipfile.ZIP_BZIP2)


def entry_headers(data):
    """The offsets of each entry's central and local header, by name."""
    end = data.rfind(b"PK\x05\x06")
    count, _, directory = struct.unpack_from("<HII", data, end + 10)
    headers, at = {}, directory
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        headers[data[at + 46:at + 46 + name_length].decode()] = (at, local)
        at += 46 + name_length + extra_length + comment_length
    return headers


def patch(archive, claims, bad_crcs, encrypted):
    """Changes fields of both headers of the named entries."""
    with open(archive, "rb") as source:
        data = bytearray(source.read())
    headers = entry_headers(data)
    # (central offset, local offset) of each field.
    for name, size in claims:
        central, local = headers[name]
        struct.pack_into("<I", data, central + 24, int(size))
        struct.pack_into("<I", data, local + 22, int(size))
    for (name,) in bad_crcs:
        central, local = headers[name]
        crc = struct.unpack_from("<I", data, central + 16)[0] ^ 0xffffffff
        struct.pack_into("<I", data, central + 16, crc)
        struct.pack_into("<I", data, local + 14, crc)
    for (name,) in encrypted:
        central, local = headers[name]
        for flags in (central + 8, local + 6):
            struct.pack_into("<H", data, flags, struct.unpack_from("<H", data, flags)[0] | 1)
    with open(archive, "wb") as target:
        target.write(data)


def groups(arguments, option, size):
    found = []
    while option in arguments:
        at = arguments.index(option)
        found.append(tuple(arguments[at + 1:at + 1 + size]))
        del arguments[at:at + 1 + size]
    return found


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    if command == "key":
        names = groups(arguments, "--name", 1)
        ec = "--ec" in arguments
        folder = [a for a in arguments if a != "--ec"][0]
        make_key(folder, ec, names[0][0] if names else "Test Developer")
    elif command == "identity":
        print(identity(arguments[0]))
    elif command == "sign":
        sign(*arguments[:3])
    elif command == "zip":
        attributes = groups(arguments, "--attr", 3)
        raws = groups(arguments, "--raw", 2)
        raw_links = groups(arguments, "--raw-link", 2)
        raw_unicodes = groups(arguments, "--raw-unicode", 3)
        zeros = groups(arguments, "--zeros", 2)
        bzip2s = groups(arguments, "--bzip2", 2)
        claims = groups(arguments, "--claim", 2)
        bad_crcs = groups(arguments, "--bad-crc", 1)
        encrypted = groups(arguments, "--encrypted", 1)
        pack(arguments[0], arguments[1], attributes, raws, raw_links, raw_unicodes, zeros, bzip2s)
        patch(arguments[0], claims, bad_crcs, encrypted)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
