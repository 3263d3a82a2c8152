#!/usr/bin/env python3
"""Writes a deterministic driver set for timing the branding tool.

    gen_driver_set.py OUTDIR INFFILE [--mib 256] [--seed 26] [--per-mib 4] [--big-gib N]
                      [--big-mib N] [--files N]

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

--big-gib N (or --big-mib N, in multiples of 16) writes instead a single
driver of N GiB (MiB) and its product description: the memory bound and the
speed on one large file.

--files N (at most about 2000) writes instead a set of N listed files of
--mib MiB in all, most of them in COMMON, OPTIONAL and HELP, so that their
names are sought inside every file (the case where the work per listed name
counts).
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


def many_files(args, rng, total):
    """The --files set: N listed files, most of them shared and sought in all.

    A list value is read whole only up to 2047 bytes, so the names are short
    (two letters and the digits, "qx##") and the lists fill every key: HELP
    (each name listed twice, as .hlp and .txt), COMMON, OPTIONAL, then
    DRIVERS beside the 8 usual drivers (three letters there).  The extra
    group is there too.  The branded copies are named with 27 for 26."""
    # Lower case only (names are sought as the loader knows them), and
    # neither 2 nor 7, so that no name holds the digits of the versions.
    chars = "abcdefghijklmnopqrstuvwxyz01345689"
    pool = [a + b for a in chars[:26] for b in chars]
    pool += [a + b + c for a in chars[:26] for b in chars for c in chars]
    pool = [n for n in pool if "zq" not in n]
    want = max(0, args.files - len(DRIVERS) - len(EXTRA))
    keys = {"HELP": [], "COMMON": [], "OPTIONAL": [], "DRIVERS": []}
    budget = {k: 2040 for k in keys}
    budget["DRIVERS"] -= sum(len(d) + 5 for d in DRIVERS)
    for key in keys:
        while want > 0 and pool and budget[key] >= len(pool[0]) + 3:
            name = pool.pop(0)
            keys[key].append(name)
            budget[key] -= len(name) + 3
            want -= 2 if key == "HELP" else 1
    help_names, common = keys["HELP"], keys["COMMON"]
    optional, more_drivers = keys["OPTIONAL"], keys["DRIVERS"]
    files = [d + DRVVER + ".so" for d in DRIVERS] + [n + DRVVER for n in more_drivers + common + optional]
    files += [n + DRVVER + e for n in help_names for e in (".hlp", ".txt")]
    names = [n + DRVVER for n in common + optional + help_names]
    each = total // max(1, len(files))
    for f in files:
        own = f.split(".")[0]
        size = int(each * rng.uniform(0.5, 1.5))
        write(os.path.join(args.outdir, f),
              content(rng, size, own, rng.sample(names, min(8, len(names))), args.per_mib))
    for path, base in shared_files():
        if any("zq" + c + DRVVER + v + e in path for c, v, e in EXTRA):
            write(os.path.join(args.outdir, path), content(rng, 4096, base, names))
    with open(args.inffile, "w") as f:
        text = product([d + "##.so" for d in DRIVERS] + [n + "##" for n in more_drivers],
                       [n + "##" for n in common])
        text = text.replace(", ", ",").replace("[Files]\n", "[Files]\nHLPEXTENSION=.hlp\nOTHEREXTENSION=.txt\n")
        if optional:
            text += "OPTIONAL=" + ",".join(n + "##" for n in optional) + "\n"
        if help_names:
            text += "HELP=" + ",".join(n + "##" for n in help_names) + "\n"
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("inffile")
    ap.add_argument("--mib", type=int, default=256)
    ap.add_argument("--seed", type=int, default=26)
    ap.add_argument("--per-mib", type=int, default=4)
    ap.add_argument("--big-gib", type=int, default=0)
    ap.add_argument("--big-mib", type=int, default=0)
    ap.add_argument("--files", type=int, default=0)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    shared = shared_files()
    names = [base for _, base in shared if base is not None]

    if args.big_gib:
        args.big_mib = args.big_gib * 1024
    if args.big_mib:
        # One driver, written block by block so the generator stays small.
        path = os.path.join(args.outdir, "zqora" + DRVVER + ".so")
        os.makedirs(args.outdir, exist_ok=True)
        with open(path, "wb") as f:
            for _ in range(args.big_mib // 16):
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
    if args.files:
        many_files(args, rng, total)
        return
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
