#!/usr/bin/env python3
"""Makes sound files the way other common programs write them, at build time.

    make_sound_fixtures.py <output folder>

One spoken sentence (espeak-ng) becomes the same speech in every format the engine reads, each
written by the tool that users meet it from: sox, ffmpeg and lame. The files are named
<writer>_<format>.<ext>; the tests that read them ask ffprobe and ffmpeg what they hold, so no
property of a file is written down here. Files already there and newer than this script are kept.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

TEXT = ("Please file this dictation for the meeting on Monday morning. "
        "The quick brown fox jumps over the lazy dog.")

# name: (tool, arguments after the input, or a function of (source, target)); "{src}" and "{dst}" are
# the speech (22050 Hz mono 16-bit PCM) and the file made.
FIXTURES = {
    # sox
    "sox_pcm16_16k.wav": ["sox", "{src}", "-r", "16000", "-b", "16", "-e", "signed-integer", "{dst}"],
    "sox_pcm8_8k.wav": ["sox", "{src}", "-r", "8000", "-b", "8", "-e", "unsigned-integer", "{dst}"],
    "sox_pcm16_44k_stereo.wav": ["sox", "{src}", "-r", "44100", "-c", "2", "-b", "16", "{dst}"],
    "sox_alaw.wav": ["sox", "{src}", "-r", "8000", "-e", "a-law", "{dst}"],
    "sox_ulaw.wav": ["sox", "{src}", "-r", "8000", "-e", "u-law", "{dst}"],
    "sox_ima_adpcm.wav": ["sox", "{src}", "-r", "8000", "-e", "ima-adpcm", "{dst}"],
    "sox_ms_adpcm.wav": ["sox", "{src}", "-r", "8000", "-e", "ms-adpcm", "{dst}"],
    "sox_gsm.wav": ["sox", "{src}", "-r", "8000", "-e", "gsm-full-rate", "{dst}"],
    # ffmpeg
    "ffmpeg_pcm16_22k.wav": ["ffmpeg", "-v", "error", "-y", "-i", "{src}", "-c:a", "pcm_s16le", "{dst}"],
    "ffmpeg_alaw.wav": ["ffmpeg", "-v", "error", "-y", "-i", "{src}", "-ar", "8000", "-c:a", "pcm_alaw", "{dst}"],
    "ffmpeg_ulaw.wav": ["ffmpeg", "-v", "error", "-y", "-i", "{src}", "-ar", "8000", "-c:a", "pcm_mulaw",
                        "{dst}"],
    "ffmpeg_ima_adpcm.wav": ["ffmpeg", "-v", "error", "-y", "-i", "{src}", "-ar", "11025", "-c:a",
                             "adpcm_ima_wav", "{dst}"],
    "ffmpeg_ms_adpcm.wav": ["ffmpeg", "-v", "error", "-y", "-i", "{src}", "-c:a", "adpcm_ms", "{dst}"],
    "ffmpeg_gsm.wav": ["ffmpeg", "-v", "error", "-y", "-i", "{src}", "-ar", "8000", "-c:a", "libgsm_ms",
                       "{dst}"],
    "ffmpeg_mp3_in_wav.wav": ["ffmpeg", "-v", "error", "-y", "-i", "{src}", "-c:a", "libmp3lame", "-b:a", "32k",
                              "{dst}"],
    "ffmpeg_mp3_vbr.mp3": ["ffmpeg", "-v", "error", "-y", "-i", "{src}", "-c:a", "libmp3lame", "-q:a", "4",
                           "{dst}"],
    # lame: constant and variable bitrate, each tag version; a VBR stream without its Xing frame
    "lame_cbr_id3v1.mp3": ["lame", "--quiet", "-b", "32", "--id3v1-only", "--tt", "Dictation", "--ta", "Author",
                           "{src}", "{dst}"],
    "lame_cbr_id3v2_44k.mp3": ["lame", "--quiet", "-b", "64", "--resample", "44.1", "--id3v2-only", "--tt",
                               "Dictation", "--ta", "Author", "{src}", "{dst}"],
    "lame_vbr_id3v1.mp3": ["lame", "--quiet", "-V", "2", "--id3v1-only", "--tt", "Dictation", "{src}", "{dst}"],
    "lame_vbr_id3v2.mp3": ["lame", "--quiet", "-V", "6", "--id3v2-only", "--tt", "Dictation", "{src}", "{dst}"],
    "lame_vbr_16k_noxing.mp3": ["lame", "--quiet", "-V", "5", "-t", "--resample", "16", "{src}", "{dst}"],
    "lame_vbr_48k_stereo.mp3": ["lame", "--quiet", "-V", "4", "-m", "j", "{stereo48}", "{dst}"],
    # ffmpeg's constant bitrate: an Info frame of a higher bitrate (56 kbit/s) than the stream's
    "ffmpeg_cbr_32k.mp3": ["ffmpeg", "-v", "error", "-y", "-i", "{src}", "-c:a", "libmp3lame", "-b:a", "32k",
                           "{dst}"],
    # lame with a CRC after each header (its Xing or Info frame has one too)
    "lame_vbr_crc.mp3": ["lame", "--quiet", "-V", "5", "-p", "{src}", "{dst}"],
    "lame_cbr_crc_44k.mp3": ["lame", "--quiet", "-b", "64", "-p", "--resample", "44.1", "{src}", "{dst}"],
}

# Bytes that taggers and broken writers leave behind the last frame of a lame file: an APE tag
# (APEv2 with one item, header and footer) and an ID3v1 tag, or junk.
def ape_tag() -> bytes:
    item = struct.pack("<II", 9, 0) + b"Title\0" + b"Dictation"
    size = len(item) + 32

    def block(flags):
        return b"APETAGEX" + struct.pack("<IIII", 2000, size, 1, flags) + bytes(8)
    return block(0xA0000000) + item + block(0x80000000)


TRAILERS = {
    "lame_cbr_apetag.mp3": (["-b", "32"], lambda: ape_tag() + b"TAG" + b"Dictation".ljust(125, b"\0")),
    "lame_vbr_junk.mp3": (["-V", "5"], lambda: bytes((i * 89 + 7) & 0xFF for i in range(700))),
}


def run(cmd) -> None:
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: make_sound_fixtures.py <output folder>", file=sys.stderr)
        return 2
    for tool, package in (("espeak-ng", "espeak-ng"), ("sox", "sox"), ("ffmpeg", "ffmpeg"), ("lame", "lame")):
        if not shutil.which(tool):
            print(f"make_sound_fixtures.py: {tool} is needed (Debian package {package})", file=sys.stderr)
            return 1
    root = Path(sys.argv[1])
    root.mkdir(parents=True, exist_ok=True)
    stamp = os.path.getmtime(__file__)
    with tempfile.TemporaryDirectory() as tmp:
        spoken = Path(tmp) / "spoken.wav"
        run(["espeak-ng", "-v", "en-us", "-s", "150", "-w", str(spoken), TEXT])
        src = Path(tmp) / "speech.wav"
        run(["sox", str(spoken), "-r", "22050", "-b", "16", "-c", "1", "-e", "signed-integer", str(src)])
        # stereo with a different sound on each side, so that swapped channels show
        stereo48 = Path(tmp) / "stereo48.wav"
        run(["sox", "-M", str(src), "|sox " + str(src) + " -p reverse", "-r", "48000", str(stereo48)])
        # a long pause at 32 kbit/s joined to a burst of noise at 320 kbit/s (two lame streams without
        # Xing headers, one after the other): the burst's frames are twice a tenth of a second of the
        # stream's average byte rate
        joined = root / "lame_joined_burst.mp3"
        if not (joined.exists() and joined.stat().st_mtime >= stamp):
            parts = []
            for name, args, kbps in (("pause", ["trim", "0", "40"], "32"),
                                     ("noise", ["synth", "2", "whitenoise", "vol", "0.5"], "320")):
                wav, mp3 = Path(tmp) / f"{name}.wav", Path(tmp) / f"{name}.mp3"
                run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", str(wav)] + args)
                run(["lame", "--quiet", "-b", kbps, "--resample", "44.1", "-t", str(wav), str(mp3)])
                parts.append(mp3.read_bytes())
            part = Path(tmp) / joined.name
            part.write_bytes(b"".join(parts))
            shutil.move(str(part), str(joined))
        for name, (args, trailer) in TRAILERS.items():
            dst = root / name
            if dst.exists() and dst.stat().st_mtime >= stamp:
                continue
            part = Path(tmp) / name
            run(["lame", "--quiet"] + args + [str(src), str(part)])
            with open(part, "ab") as f:
                f.write(trailer())
            shutil.move(str(part), str(dst))
        for name, args in FIXTURES.items():
            dst = root / name
            if dst.exists() and dst.stat().st_mtime >= stamp:
                continue
            part = Path(tmp) / name
            run([a.format(src=src, dst=part, stereo48=stereo48) for a in args])
            shutil.move(str(part), str(dst))
    return 0


if __name__ == "__main__":
    sys.exit(main())
