#!/usr/bin/env python3
"""Writes COUNT tiny WAV tracks (a hundredth of a second of noise each) under
ROOT, in folders of 100: every file its own inode and its own audio bytes
(the first samples hold its number), so that none is taken for another by
the results store's audio fingerprint.

    bench/make_tiny_tree.py ROOT COUNT
"""
import os
import random
import struct
import sys

root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
frames = 441
noise = bytes(rng.getrandbits(8) for _ in range(frames * 4))
header = b"RIFF" + struct.pack("<I", 36 + len(noise)) + b"WAVEfmt " + struct.pack(
    "<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) + b"data" + struct.pack("<I", len(noise))
for i in range(count):
    folder = os.path.join(root, "album-%04d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, "%02d.wav" % (i % 100)), "wb") as out:
        out.write(header + struct.pack("<Q", i) + noise[8:])
