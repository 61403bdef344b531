#!/usr/bin/python3
"""Derives an AES-256-CBC key and vector the way OpenSSL's EVP_BytesToKey does
with SHA-1, for checking stored ciphertext with `openssl enc`.

usage: evp_bytes_to_key.py PASSPHRASE SALT_TEXT ITERATIONS
The salt text is folded into 8 bytes by exclusive or (byte i into byte i % 8).
Prints the key and the vector in hexadecimal, separated by a blank.
"""
import hashlib
import sys


def fold(salt_text):
    block = bytearray(8)
    for i, byte in enumerate(salt_text):
        block[i % 8] ^= byte
    return bytes(block)


def bytes_to_key(passphrase, salt, iterations, key_length=32, iv_length=16):
    material = b""
    previous = b""
    while len(material) < key_length + iv_length:
        digest = hashlib.sha1(previous + passphrase + salt).digest()
        for _ in range(iterations - 1):
            digest = hashlib.sha1(digest).digest()
        material += digest
        previous = digest
    return material[:key_length], material[key_length:key_length + iv_length]


def main():
    passphrase = sys.argv[1].encode()
    salt = fold(sys.argv[2].encode())
    key, iv = bytes_to_key(passphrase, salt, int(sys.argv[3]))
    print(key.hex(), iv.hex())


if __name__ == "__main__":
    main()
