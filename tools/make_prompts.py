#!/usr/bin/env python3
"""Speaks the telephone server's prompt sounds from our own texts, at build time.

    make_prompts.py <output folder>

Writes <folder>/SndSys/<prompt>.wav and <folder>/SndDigit/<digit>.wav as PCM WAV files of
8000 Hz, 16 bits, mono, the format the lines play. Speech comes from espeak-ng, resampled by
sox; the beeps are sine tones made here. File names are exactly the prompt names the lines ask
for (case matters). Files that are already there and newer than this script are kept.
"""
import concurrent.futures
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

RATE = 8000

PROMPTS = {
    "Abandon": "The recording has been discarded.",
    "AccessDenied": "You may not open this recording.",
    "BeginRecording": "Begin speaking after the tone.",
    "Closed": "This dictation line is closed. Please call again later.",
    "Digits": "You entered",
    "Error": "Sorry, a system error has occurred. Goodbye.",
    "FileName": "Please enter the recording number, then press the pound key.",
    "FileNameExist": "A recording with this number already exists.",
    "Help": "Press 4 to listen, 1 to add to the end, 3 to insert, 5 to go back, 6 to go forward, "
            "8 for the beginning, 9 for the end, star to cancel, and pound to finish.",
    "InvalidDigits": "The number you entered is not valid.",
    "InvalidFile": "This recording cannot be found.",
    "InvalidId": "This user number is not valid.",
    "InvalidOpt": "This choice is not valid.",
    "InvalidPass": "This password is not valid.",
    "LimitSize": "The recording has reached its size limit.",
    "LimitSizeBefRec": "Your dictation folder is full. You cannot record now.",
    "LimitTime": "The recording has reached its time limit.",
    "MaxNumExceeded": "Too many attempts. Goodbye.",
    "NewFile": "New recording, number",
    "NoPrevRecorded": "There is no earlier recording.",
    "Options": "Press 1 to record, or 4 to listen to a recording.",
    "OptionsAll": "Press 1 for a new recording, 4 to listen to your last recording, "
                  "or 3 to choose a recording by its number.",
    "OptionsListen": "Press 4 to listen to your last recording, or 3 to choose one by its number.",
    "OptionsRec": "Press 1 for a new recording.",
    "OptionsReRec": "Press 1 to record again, or 4 to listen.",
    "Password": "Please enter your password, then press the pound key.",
    "Paused": "Recording is paused. Press a key to go on.",
    "PlayFileName": "Recording number",
    "Priority": "To mark this recording as urgent, press 1.",
    "Saved": "Your recording has been saved.",
    "SignOff": "Thank you for calling. Goodbye.",
    "UserId": "Please enter your user number, then press the pound key.",
    "Welcome": "Welcome to the dictation service.",
}
for _n in range(8):
    PROMPTS[f"Prompt{_n}"] = f"Please enter item {_n + 1}, then press the pound key."

# Tones: list of (frequency Hz, seconds), 0 Hz is silence.
BEEPS = {
    "BeepRec": [(1000, 0.35)],
    "BeepRecPause": [(800, 0.12), (0, 0.08), (800, 0.12)],
    "BeepEOF": [(500, 0.2), (0, 0.08), (400, 0.3)],
}

DIGITS = {f"snd{d}": w for d, w in zip("0123456789", ["zero", "one", "two", "three", "four", "five", "six",
                                                      "seven", "eight", "nine"])}
DIGITS.update({"snda": "A", "sndb": "B", "sndc": "C", "sndd": "D"})


def wav_bytes(samples: bytes) -> bytes:
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples))
    return b"RIFF" + struct.pack("<I", len(body) + len(samples)) + body + samples


def make_tone(path: Path, parts) -> None:
    out = bytearray()
    for freq, secs in parts:
        frames = int(RATE * secs)
        for n in range(frames):
            if freq == 0:
                out += b"\0\0"
                continue
            edge = min(1.0, n / 40.0, (frames - n) / 40.0)  # 5 ms ramps, no clicks
            out += struct.pack("<h", int(round(0.5 * 32767 * edge * math.sin(2 * math.pi * freq * n / RATE))))
    path.write_bytes(wav_bytes(bytes(out)))


def speak(path: Path, text: str) -> None:
    with tempfile.TemporaryDirectory() as tmp:
        raw = Path(tmp) / "raw.wav"
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", str(raw), text], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        part = Path(tmp) / "out.wav"
        subprocess.run(["sox", str(raw), "-r", str(RATE), "-b", "16", "-c", "1", "-e", "signed-integer",
                        str(part)], check=True)
        shutil.move(str(part), str(path))


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: make_prompts.py <output folder>", file=sys.stderr)
        return 2
    for tool in ("espeak-ng", "sox"):
        if not shutil.which(tool):
            print(f"make_prompts.py: {tool} is needed (Debian package {tool})", file=sys.stderr)
            return 1
    root = Path(sys.argv[1])
    sys_dir, dig_dir = root / "SndSys", root / "SndDigit"
    sys_dir.mkdir(parents=True, exist_ok=True)
    dig_dir.mkdir(parents=True, exist_ok=True)
    stamp = os.path.getmtime(__file__)

    def fresh(p: Path) -> bool:
        return p.exists() and p.stat().st_mtime >= stamp

    jobs = []
    for name, parts in BEEPS.items():
        if not fresh(sys_dir / f"{name}.wav"):
            make_tone(sys_dir / f"{name}.wav", parts)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for name, text in PROMPTS.items():
            if not fresh(sys_dir / f"{name}.wav"):
                jobs.append(pool.submit(speak, sys_dir / f"{name}.wav", text))
        for name, text in DIGITS.items():
            if not fresh(dig_dir / f"{name}.wav"):
                jobs.append(pool.submit(speak, dig_dir / f"{name}.wav", text))
        for j in jobs:
            j.result()
    return 0


if __name__ == "__main__":
    sys.exit(main())
