#!/usr/bin/env python3
"""Writes the notification sound shipped with the engine: a short ding.

A 0.3 s sine at 880 Hz that fades out exponentially, as a PCM WAV file of 8000 Hz,
16 bits, mono. Usage: make_ding.py <output.wav>
"""
import math
import struct
import sys
from pathlib import Path

RATE = 8000
SECONDS = 0.3
FREQ = 880.0
PEAK = 0.6 * 32767


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: make_ding.py <output.wav>", file=sys.stderr)
        return 2
    frames = int(RATE * SECONDS)
    samples = bytearray()
    for n in range(frames):
        t = n / RATE
        attack = min(1.0, n / 40.0)  # 5 ms rise, no click
        value = PEAK * attack * math.exp(-t * 12.0) * math.sin(2 * math.pi * FREQ * t)
        samples += struct.pack("<h", int(round(value)))
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(samples)) + bytes(samples)
    out = Path(sys.argv[1])
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
