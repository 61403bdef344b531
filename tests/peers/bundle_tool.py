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
      packs every file, folder and symbolic link under ROOT with names
      relative to it; each --attr adds the sidecar "__MACOSX/dir/._leaf" of
      PATH holding the attribute NAME with the text VALUE; --raw and
      --raw-link add an entry of exactly that name (a file with the text, or
      a symbolic link), after the tree; --raw-unicode a file whose Unicode
      path field (which unzip prefers) names it UNICODE_NAME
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


def pack(archive, root, attributes, raws, raw_links, raw_unicodes=()):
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
        pack(arguments[0], arguments[1], attributes, raws, raw_links, raw_unicodes)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
