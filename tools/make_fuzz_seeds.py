#!/usr/bin/python3
"""Seed inputs of the fuzz targets, written at build time from our own knowledge of the formats.

    make_fuzz_seeds.py TARGET OUTDIR

Writes a few well-formed inputs of what TARGET reads into OUTDIR (seed-<n>), so that a short
fuzz run starts from real shapes instead of from nothing. Every target gets at least the
generic seeds; a target without its own entry below gets only those.
"""
import base64
import os
import struct
import sys


def wav(rate=8000, bits=16, channels=1, frames=64, tag=1, extra=b"", chunks=b""):
    block = channels * bits // 8 if tag == 1 else 256
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    if tag != 1:
        fmt += struct.pack("<H", len(extra)) + extra
    data = bytes((i * 37) & 0xFF for i in range(frames * max(block, 1)))
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + (b"\0" if len(fmt) & 1 else b"")
    body += chunks + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def msadpcm_extra():
    coefs = [(256, 0), (512, -256), (0, 0), (192, 64), (240, 0), (460, -208), (392, -232)]
    return struct.pack("<HH", 500, 7) + b"".join(struct.pack("<hh", a, b) for a, b in coefs)


def waveformat(tag, channels, rate, bits, extra=b""):
    block = channels * bits // 8 if tag == 1 else 256
    f = struct.pack("<HHIIHH", tag, channels, rate, rate * max(block, 1), block, bits)
    return f + (struct.pack("<H", len(extra)) + extra if tag != 1 else b"")


def mp3_frame():
    # MPEG-1 layer III, 128 kbit/s, 44100 Hz, no padding: 417 bytes
    return bytes([0xFF, 0xFB, 0x90, 0x64]) + bytes(413)


def dss_header(g7231=False):
    d = bytearray(1536)
    d[0] = 2 if not g7231 else 3
    d[1:4] = b"dss"
    d[0x0C:0x0C + 4] = b"anna"
    d[0x26:0x26 + 12] = b"261219101500"
    d[0x32:0x32 + 12] = b"261219101800"
    return bytes(d)


def bush_stream():
    # pack of one int node and one string node, as the stream writer lays them out
    return b"\x00\x00\x00\x02" + b"\x01\x00\x00\x00\x01a\x00\x00\x00\x01\x00\x00\x00\x07" + \
        b"\x02\x00\x00\x00\x01b\x00\x00\x00\x01\x00\x00\x00\x03xyz"


def data_file():
    head = b"KLEV_DAT_V1 ringmoor 1.20\0"
    return struct.pack(">i", len(head)) + head + bush_stream()


def drop_files(*paths):
    # DROPFILES: offset of the list, the drop point, fNC, fWide; then the paths, each ended, and an empty one
    return struct.pack("<IiiII", 20, 0, 0, 0, 0) + b"".join(p + b"\0" for p in paths) + b"\0"


def frame(kind, payload=b""):
    # the simulator's wire: u32 length (type and payload), u16 type, payload
    return struct.pack("<IH", len(payload) + 2, kind) + payload


def wire_str(text):
    return struct.pack("<I", len(text)) + text


def remote_request(op, *fields):
    # the window socket's requests: op byte, then the op's fields (u8 flags, u32-counted bytes, u32, u64)
    return bytes([op]) + b"".join(fields)


def le_str(text):
    return struct.pack("<I", len(text)) + text


def post_request(op, hwnd, msg, wparam=0, lparam=0, copydata=0, dwdata=0, data=b""):
    return remote_request(op, struct.pack("<QIQqBQ", hwnd, msg, wparam, lparam, copydata, dwdata), le_str(data))


def com_guid(n):
    return struct.pack("<IHH", 0x20400 + n, 0, 0) + bytes([0xC0, 0, 0, 0, 0, 0, 0, 0x46])


def com_call(values, method=7, obj=1):
    # u8 type, u32 call id, u64 object, GUID interface, u32 method slot, u64 causality, u32 count, values
    return struct.pack("<BIQ", 1, 5, obj) + com_guid(0) + struct.pack("<IQI", method, 0x1234, len(values)) + \
        b"".join(values)


def com_value(vt, body):
    return struct.pack("<H", vt) + body


def com_bstr(text):
    units = text.encode("utf-16-le")
    return struct.pack("<BI", 0, len(units) // 2) + units


def com_values():
    return [com_value(3, struct.pack("<i", 42)),                       # VT_I4
            com_value(8, com_bstr("Anna_0001.wav")),                    # VT_BSTR
            com_value(11, struct.pack("<h", -1)),                       # VT_BOOL
            com_value(9, struct.pack("<BQ", 1, 3) + com_guid(0)),       # VT_DISPATCH of the sender
            com_value(0x2011, struct.pack("<BIi", 1, 4, 0) + b"\x01\x02\x03\x04"),  # bytes
            com_value(0x2008, struct.pack("<BIi", 1, 2, 0) + com_bstr("a") + com_bstr("bc")),
            com_value(0x200C, struct.pack("<BIi", 1, 2, 0) + com_value(3, struct.pack("<i", 1)) +
                      com_value(0, b""))]


def protected_blob(payload=48):
    # magic, version, three reserved bytes, the key's fingerprint, the nonce, then the sealed box
    return b"DPB1\x01\0\0\0" + bytes(range(8)) + bytes(24) + bytes((i * 11) & 0xFF for i in range(16 + payload))


def line_caps(name=b"Voice Modem 1", classes=b"tapi/line\0wave/in\0wave/out\0\0", media=0x08, used=None):
    # the fixed part of a line's capability block (268 bytes), then the name and the device classes
    fixed = [0] * 67
    name_at = 268
    classes_at = name_at + len(name)
    total = classes_at + len(classes)
    fixed[0] = total
    fixed[1] = total
    fixed[2] = total if used is None else used
    fixed[8], fixed[9] = len(name), name_at
    fixed[15] = media
    fixed[61], fixed[62] = len(classes), classes_at
    return struct.pack("<67I", *fixed) + name + classes


def request(rid, op, body=b""):
    return frame(3, struct.pack("<II", rid, op) + body)


def sim_halves(app, caller):
    # the fuzz target gives the first half of its input to the line application, the rest to the caller:
    # each side is made as long as the other with a frame the simulator turns down or passes over
    size = max(len(app), len(caller)) + 16
    app += request(900, 99, bytes(size - len(app) - 14))
    caller += frame(6, bytes(size - len(caller) - 6))
    return app + caller


GENERIC = [b"", b"\0", b"A" * 16, bytes(range(256))]

SEEDS = {
    "WavRead_fuzz": [wav(), wav(44100, 16, 2), wav(8000, 8, 1), wav(8000, 4, 1, tag=2, extra=msadpcm_extra()),
                     wav(chunks=b"LIST" + struct.pack("<I", 16) + b"INFOICMT" + struct.pack("<I", 4) + b"note")],
    "WavImage_fuzz": [wav(), wav(22050, 16, 2)],
    "WaveFileClip_fuzz": [wav(), wav(11025, 8, 1)],
    "AcmFormat_fuzz": [waveformat(1, 1, 8000, 16), waveformat(0x11, 1, 8000, 4, struct.pack("<H", 505)),
                       waveformat(2, 1, 8000, 4, msadpcm_extra()), waveformat(6, 1, 8000, 8),
                       waveformat(7, 1, 8000, 8), waveformat(0x31, 1, 8000, 0, struct.pack("<H", 320)),
                       # an MPEG layer-3 stream that gives nothing at first (once an empty copy)
                       base64.b64decode("VQABAIC7AADKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEAAAAAAAA==")],
    "WFmt_fuzz": [waveformat(1, 2, 44100, 16), waveformat(2, 1, 8000, 4, msadpcm_extra())],
    "FormatArg_fuzz": [waveformat(1, 1, 8000, 16)],
    "MpegHdr_fuzz": [mp3_frame() * 3, b"ID3\x03\x00\x00\x00\x00\x00\x0a" + bytes(10) + mp3_frame() * 2,
                     mp3_frame() * 2 + b"TAG" + bytes(125)],
    "DssHeader_fuzz": [dss_header(), dss_header(True)],
    "DssDecode_fuzz": [dss_header() + bytes(512 * 4), dss_header(True) + bytes(512 * 4)],
    "BushStream_fuzz": [bush_stream()],
    "BushRegBin_fuzz": [b"\x68\x96\x79\x16\x01\x00\x00\x00\x00\x02\x00\x00\x00\x32\x00\x00\x00\x32"],
    "ConfBackup_fuzz": [struct.pack(">i", 28) + b"KLEV_CFG_V1 Product: Test\r\n\0" + bush_stream(),
                        struct.pack(">i", 13) + b"KLEV_CFG_V1 \0" + struct.pack(">ii", 0, 0)],
    "DataFile_fuzz": [data_file(), struct.pack(">i", 13) + b"KLEV_DAT_V1 \0"],
    "PendingCopy_fuzz": [b"ringmoor pending copy 1\n4\n101\n/rec/Priority/anna_0001.wav",
                         b"ringmoor pending copy 1\n-1\n010\n/rec/anna_0002.wav"],
    "HiveRows_fuzz": [bytes([0, 4, 4]) + b"InvI" + struct.pack("<H", 4) + struct.pack("<I", 7),
                      bytes([1, 1, 4]) + b"Name" + struct.pack("<H", 5) + b"Anna\0",
                      bytes([4, 3, 8]) + b"MainRect" + struct.pack("<H", 3) + b"\x01\x02\x03"],
    "SMTPReply_fuzz": [b"220 mail ready\r\n", b"250-mail\r\n250-STARTTLS\r\n250 8BITMIME\r\n",
                       b"354 go ahead\r\n250 queued\r\n221 bye\r\n"],
    "FtpReply_fuzz": [b"220 ready\r\n", b"257 \"/in\" is the current directory\r\n",
                      b"230-welcome\r\n230 logged in\r\n", b"550 no such file\r\n",
                      b"227 Entering Passive Mode (127,0,0,1,200,10)\r\n"],
    "ConfigFiles_fuzz": [b"backend = virtual\nspeed = 1\n[wavein \"Line In\"]\nsource = silence\n"
                         b"[waveout \"Speakers\"]\nfile = played.wav\n",
                         b"outbox=1\n", b"SupportAddress=support@example.org\r\n"],
    "SimConfig_fuzz": [b"ring_ms = 100\nmax_rings = 20\n[modem \"Voice Modem 1\"]\nport = ttyS0\n"],
    "CmdLine_fuzz": [b"/Embedding", b"-profile\0Work\0file.wav", b"/DebugFile1\0/tmp/t.txt\0ASWhenStart=1"],
    "FnTemplate_fuzz": [b"<UserID>_<SystemNumber-4-4>_<Date>_<Time>", b"<UserName>\\<Prompt0-2-4>_<Date>"],
    "SessNames_fuzz": [b"<UserID>_<SystemNumber-4-4>\x001234", b"Anna\x0012"],
    "TypeLib_fuzz": [b"library Corvane {}\n"],
    "InstallFolder_fuzz": [b"/opt/Quorvan/Ringmoor\0vantrel", b"relative/folder\0", b"/tmp/it's a $(x)\0a b"],
    "JoyVirtual_fuzz": [b"buttons=1 0 0 0\naxes=0 0\n"],
    "UserDirs_fuzz": [b'XDG_DOCUMENTS_DIR="$HOME/Documents"\nXDG_DESKTOP_DIR="$HOME/Desktop"\n'],
    "SyncNames_fuzz": [b"1001", b"Global\\RingmoorMutex", b"../escape"],
    "TextFile_fuzz": [b"line one\r\nline two\nthird", b"*.wav\0Anna_0001.wav"],
    # the first byte picks the reader: settings, SIP INFO body, RTP packet
    "SipLine_fuzz": [b"\x00listen = 127.0.0.1:5060\n[line \"Voice Modem 1\"]\nuser = 201\n",
                     b"\x01Signal=5\r\nDuration=160\r\n",
                     b"\x02" + struct.pack(">BBHII", 0x80, 0, 1, 160, 7) + bytes([0xFF]) * 160,
                     b"\x02" + struct.pack(">BBHII", 0x80, 101, 2, 320, 7) + bytes([5, 0x8A, 0, 160])],
    "DropFiles_fuzz": [drop_files(b"/home/anna/dictation.wav"), drop_files(b"/tmp/a.wav", b"/tmp/b c.wav")],
    "Wire_fuzz": [frame(1, struct.pack("<II", 2, 1) + wire_str(b"Voice Modem 1")),
                  frame(6, bytes(320)) + frame(9, b"5") + frame(2, struct.pack("<I", 0))],
    # the window socket: find a class by name (and title), list, ask for a window, send and post
    "RemoteRequest_fuzz": [remote_request(1, b"\x01", le_str(b"Quorvan_Main_Class"), b"\x00", le_str(b"")),
                           remote_request(1, b"\x01", le_str(b"Dict_Copy_Class"), b"\x01", le_str(b"Anna")),
                           remote_request(2), remote_request(3, struct.pack("<Q", 0x1234500000010)),
                           post_request(4, 0x1234500000010, 0x4A, copydata=1, dwdata=1, data=b"file.wav\0"),
                           post_request(5, 0x1234500000010, 0x40C, wparam=7, lparam=-1)],
    # component connections: a call with one value of each kind, a reply, a release, and framed
    "ComWire_fuzz": [com_call(com_values()), com_call([]),
                     struct.pack("<BIII", 2, 5, 0, 1) + com_value(8, com_bstr("done")),
                     struct.pack("<BQI", 3, 1, 2),
                     struct.pack("<I", len(com_call(com_values()[:2]))) + com_call(com_values()[:2])],
    "DataProtect_fuzz": [protected_blob(), protected_blob(4), protected_blob(200)],
    # the first byte is the hand-over's kind (open, open and play), then the path
    "HandOver_fuzz": [b"\x00/home/anna/dictation.wav\0", b"\x01/tmp/b c.wav\0", b"\x01"],
    # a negotiated version, then the block
    "TapiDevs_fuzz": [struct.pack("<I", 0x20002) + line_caps(), struct.pack("<I", 0x10004) + line_caps(),
                      struct.pack("<I", 0x20000) + line_caps(b"Line 2", b"wave/in\0", used=100),
                      struct.pack("<I", 0x20002) + line_caps(media=0x10)],
    "LineDevCaps_fuzz": [line_caps(), line_caps(b"Voice Modem 2", b"tapi/line\0"), line_caps(used=200)],
    # the count of bytes read, then a report of 2 or 3 bytes (or two of 3)
    "FootCtrl_fuzz": [b"\x02\x00\x01", b"\x03\x00\x02\x00", b"\x03\x00\x00\x00",
                      b"\x06\x00\x04\x00\x00\x04\x00", b"\x10" + bytes(15)],
    "SimServer_fuzz": [sim_halves(request(1, 1, struct.pack("<III", 0, 4, 8)) + request(2, 3, struct.pack("<III", 1, 0xFF, 0)) +
                                  request(3, 4, struct.pack("<I", 1)) + request(4, 5, struct.pack("<I", 1)),
                                  frame(7, wire_str(b"M")) + frame(9, b"5") + frame(6, bytes(320)) + frame(10)),
                       sim_halves(request(1, 10, struct.pack("<I", 1) + wire_str(b"comm/datamodem")) +
                                  request(2, 7, struct.pack("<I", 1) + wire_str(b"201")),
                                  frame(7, wire_str(b"N")) + frame(7, wire_str(b"nobody")))],
}


def main():
    target, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    for n, seed in enumerate(SEEDS.get(target, []) + GENERIC, 1):
        with open(os.path.join(outdir, "seed-%d" % n), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()
