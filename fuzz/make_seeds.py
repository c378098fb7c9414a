#!/usr/bin/env python3
"""Writes the seed inputs of the codec, packet and settings fuzz targets
(the backup and picture seeds come from make_backup_seeds / Qt, see fuzz.sh)."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))


def frame(cmd, data=b"", flag=2, mod=0x2001):
    body = bytes([mod & 0xFF, mod >> 8, cmd, len(data) & 0xFF, len(data) >> 8, flag]) + data
    f = b"\x1b" + body
    crc = 0
    for b in f:
        crc ^= b
    return f + bytes([crc])


def write(target, name, data):
    d = os.path.join(here, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as fh:
        fh.write(data)


def text_answer(slot, text):
    t = text.encode("cp1252")
    return frame(0x82, bytes([slot, 2, 60, 1, 5, len(t)]) + t)


def graph_answer(slot, length):
    bitmap = bytes((i * 37) & 0xFF for i in range(length))
    rec = bytes([slot, 255, 255, 0, 3, length & 0xFF, length >> 8]) + bitmap
    pieces = [rec[i:i + 256] for i in range(0, len(rec), 256)]
    return b"".join(frame(0x84, p, 2 if i == len(pieces) - 1 else 0) for i, p in enumerate(pieces))


clock = frame(0x88, bytes([0x56, 0x34, 0x12, 0x07, 0x11, 0x18]))
settings = frame(0x8A, bytes([2, 5, 60, 0xFF, 0x03]))
firmware = frame(0x8C, b"LED-FW 2.1.7")
ack = frame(0x81, b"\x00", 4)
text = text_answer(3, "Hello \u00e9 world")
graph = graph_answer(1, 768)
graph_short = graph_answer(2, 96)

# Codec: byte 0 = number of chunk-size bytes, then the sizes, then the stream.
write("fuzz_codec", "one_frame", b"\x00" + clock)
write("fuzz_codec", "chunks_3_7", b"\x02\x02\x06" + text + ack)
write("fuzz_codec", "noise_between", b"\x01\x10" + b"\x00\x1b\xff" + settings + b"\x1b\x1b" + firmware)
write("fuzz_codec", "bad_check", b"\x01\x04" + clock[:-1] + bytes([clock[-1] ^ 1]) + clock)
write("fuzz_codec", "graph_pieces", b"\x03\x81\x05\x20" + graph)
write("fuzz_codec", "empty_data", b"\x00" + frame(0x81, b"", 4))

# Packets: a stream of answers cut into frames by the codec.
write("fuzz_packets", "text", text)
write("fuzz_packets", "graph_pieces", graph)
write("fuzz_packets", "graph_short", graph_short)
write("fuzz_packets", "clock", clock)
write("fuzz_packets", "settings", settings)
write("fuzz_packets", "firmware", firmware)
write("fuzz_packets", "full_read", firmware + clock + settings + b"".join(
    text_answer(i, "Item %d" % i) for i in range(10)) + b"".join(graph_answer(i, 32 * (i + 1)) for i in range(4)))
write("fuzz_packets", "acks_and_odd", ack + frame(0x83, b"\x00", 3) + frame(0x0B, b"") + frame(0x8B, bytes([1, 2])))

# Settings file.
write("fuzz_settings", "full", b"[Application]\r\nLang=en\r\nX=10\r\nY=20\r\nW=800\r\nH=600\r\nM=0\r\n"
      b"ComPort=ttyUSB0\r\nComSpeed=57600\r\n")
write("fuzz_settings", "quotes_blanks", b"; comment\n[other]\nk=v\n\n[ application ]\n  lang = \"de\" \n"
      b"comspeed= 115200\nComPort='/dev/pts/3'\n")
write("fuzz_settings", "bad_numbers", b"[Application]\nX=abc\nY=99999999999\nW=-5\nComSpeed=\n[Application]\nX=1\n")
write("fuzz_settings", "no_section", b"Lang=fr\nX=3\n")
write("fuzz_settings", "utf8_port", "[Application]\nComPort=Über-Port\u20ac\nLang=日本\n".encode("utf-8"))
sys.exit(0)
