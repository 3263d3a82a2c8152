#!/usr/bin/env python3
"""Writes a deterministic driver set for timing the branding tool.

    gen_driver_set.py OUTDIR INFFILE [--mib 256] [--seed 26] [--per-mib 4] [--big-gib N]

OUTDIR receives 8 drivers in its top directory, shared libraries in lib/ and
message catalogs in locale/en_US/LC_MESSAGES/ (about 30 shared files, the
tool's extra file group included); INFFILE receives the product description
that lists them.  The same seed gives the same bytes.

The files look like driver files to the rewrites: blocks of code-like random
bytes, zero padding and text, with the names the tool rewrites embedded a
few times per MiB -- shared library names (plain and as lib*.so), the file's
own name, the message prefix followed by a zero byte, the version string
and the bytes of the hexadecimal search entry -- some of them straddling the
32768-byte read boundaries and the 33280-byte chunk ends.

--per-mib N embeds about N names per MiB instead of 4 (64 puts one in
nearly every other 33280-byte chunk: the case where most chunks change).

--big-gib N writes instead a single driver of N GiB (and its product
description) to check the memory bound on a large file.
"""
import argparse
import os
import random

DRVVER = "26"
DRIVERS = ["zqora", "zqtil", "zqsyb", "zqmsq", "zqdbt", "zqinf", "zqpsq", "zqtxt"]
# Shared libraries in lib/ (listed with "lib" in front, sought without it).
LIBS = ["libzqicu", "libzqssl", "libzqcrypt", "libzqkrb", "libzqgss", "libzqtrc",
        "libzqsqlp", "libzqutil", "libzqxml", "libzqnet", "libzqcnv", "libzqz"]
MANAGER_LIBS = ["libodbcinst.so", "libodbc.so"]
# The tool's extra file group for the long form (always branded).
EXTRA = [("vorx", "", ".so"), ("vorx", "", ".mo"), ("vorx", "r", ".so"), ("vorx", "s", ".so"),
         ("kelp", "", ".so"), ("kelp", "", ".mo"), ("brun", "", ".so"), ("brun", "", ".mo"),
         ("brun", "r", ".so"), ("tamz", "", ".so"), ("tamz", "", ".mo")]
HEX_TEXT = b"zqdrvmgr"
MSG_PREFIX = b"[Kestrelyne][ODBC "
VERSION = b"05.30"
BLOCK = 65536


def shared_files():
    """(relative path, base name) of every shared file."""
    out = [("lib/" + n + DRVVER + ".so", n[3:] + DRVVER) for n in LIBS]
    out += [("lib/" + n, None) for n in MANAGER_LIBS]
    out += [("locale/en_US/LC_MESSAGES/" + d + DRVVER + ".mo", d + DRVVER) for d in DRIVERS[:4]]
    for code, variant, ext in EXTRA:
        sub = "lib/" if ext == ".so" else "locale/en_US/LC_MESSAGES/"
        out.append((sub + "zq" + code + DRVVER + variant + ext, "zq" + code + DRVVER + variant))
    return out


def content(rng, size, own, names, per_mib=4):
    """SIZE bytes of driver-like data holding NAMES (and OWN) PER_MIB times per MiB."""
    data = bytearray()
    text = (b"Connection failed: server not reachable. Invalid cursor state. "
            b"Data truncated. Option value changed. ")
    while len(data) < size:
        kind = rng.random()
        n = min(BLOCK, size - len(data))
        if kind < 0.55:
            data += rng.randbytes(n)
        elif kind < 0.75:
            data += bytes(n)
        else:
            data += (text * (n // len(text) + 1))[:n]
    tokens = [own.encode(), MSG_PREFIX + b"\0", VERSION, HEX_TEXT]
    tokens += [n.encode() for n in names] + [("lib" + n + ".so").encode() for n in names[:4]]
    mib = max(1, size // (1 << 20))
    for _ in range(per_mib * mib):  # anywhere
        t = rng.choice(tokens)
        at = rng.randrange(0, max(1, size - len(t)))
        data[at:at + len(t)] = t
    # Some straddle the read boundaries and the chunk ends.
    for edge in range(32768, size - 600, 32768 * 16):
        t = rng.choice(tokens)
        for at in (edge - len(t) // 2, edge + 512 - len(t) // 2):
            data[at:at + len(t)] = t
    return bytes(data[:size])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def product(drivers, common):
    return ("[Product]\n"
            "PRODUCT=Kestrelyne Tiller64 benchmark set\n"
            "PLATFORM=Linux x86-64\n"
            "VERSION=5.30\n"
            f"DRVVER={DRVVER}\n"
            "[Files]\n"
            "LIBEXTENSION=.so\n"
            "DRIVERS=" + ", ".join(drivers) + "\n"
            "COMMON=" + ", ".join(common) + "\n"
            "RPLC=05.30\n"
            "BINRPLC=0X" + HEX_TEXT.hex().upper() + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("inffile")
    ap.add_argument("--mib", type=int, default=256)
    ap.add_argument("--seed", type=int, default=26)
    ap.add_argument("--per-mib", type=int, default=4)
    ap.add_argument("--big-gib", type=int, default=0)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    shared = shared_files()
    names = [base for _, base in shared if base is not None]

    if args.big_gib:
        # One driver, written block by block so the generator stays small.
        path = os.path.join(args.outdir, "zqora" + DRVVER + ".so")
        os.makedirs(args.outdir, exist_ok=True)
        with open(path, "wb") as f:
            for _ in range(args.big_gib * 64):
                f.write(content(rng, 16 << 20, "zqora" + DRVVER, names, args.per_mib))
        # The extra group is always listed: give it small files.
        for path, base in shared:
            if any("zq" + c + DRVVER + v + e in path for c, v, e in EXTRA):
                write(os.path.join(args.outdir, path), content(rng, 4096, base, names))
        # A product description needs a COMMON list: one small library.
        write(os.path.join(args.outdir, "lib/libzqicu" + DRVVER + ".so"),
              content(rng, 4096, "zqicu" + DRVVER, names))
        with open(args.inffile, "w") as f:
            f.write(product(["zqora##.so"], ["libzqicu##.so"]))
        return

    total = args.mib << 20
    # Drivers take more than half of the set, shared libraries most of the rest,
    # catalogs and the small extra files little.
    sizes = {}
    for d in DRIVERS:
        sizes[d + DRVVER + ".so"] = int(total * 0.54 / len(DRIVERS) * rng.uniform(0.7, 1.3))
    for path, _ in shared:
        big = path.endswith(".so") and "vorx" not in path and "kelp" not in path
        sizes[path] = int(total * (0.025 if big else 0.004) * rng.uniform(0.6, 1.4))
    for path, size in sizes.items():
        base = os.path.basename(path).split(".")[0]
        if base.startswith("lib"):
            base = base[3:]
        write(os.path.join(args.outdir, path), content(rng, size, base, names, args.per_mib))

    common = [os.path.basename(p).replace(DRVVER, "##", 1) for p, _ in shared]
    # The extra group is added by the tool itself; list the rest.
    extra = {"zq" + c + "##" + v + e for c, v, e in EXTRA}
    common = [c for c in common if c not in extra]
    with open(args.inffile, "w") as f:
        f.write(product([d + "##.so" for d in DRIVERS], common))


if __name__ == "__main__":
    main()
