#!/usr/bin/env python3
"""Writes the seeds of the embedded XMP fuzz target: one small file per place
a format keeps its XMP packet (JPEG APP1, TIFF tag 700, PNG iTXt, WebP "XMP "
chunk, HEIF "mime" item, JPEG XL "xml " box, MP4 "uuid" box, QuickTime
moov/udta/XMP_), each with a
packet that holds a date. Run it from anywhere; it rewrites the files in
fuzz/seeds-embedded-xmp/."""

import os
import struct
import zlib

SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds-embedded-xmp")
PACKET = (b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
          b"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
          b"rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
          b"xmp:CreateDate='2019-10-11T12:13:14+09:00'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, payload, version=0):
    return box(kind, bytes([version, 0, 0, 0]) + payload)


def segment(code, payload):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg():
    return (b"\xff\xd8" + segment(0xE0, b"JFIF\0\1\1\0\0\1\0\1\0\0") +
            segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + PACKET) +
            segment(0xC0, b"\x08\x00\x10\x00\x10\x01\x01\x11\x00") + b"\xff\xd9")


def tiff():
    head = b"II" + struct.pack("<HIH", 42, 8, 1)
    entry = struct.pack("<HHII", 700, 7, len(PACKET), 8 + 2 + 12 + 4)
    return head + entry + struct.pack("<I", 0) + PACKET


def png(compressed):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    text = zlib.compress(PACKET) if compressed else PACKET
    flag = b"\1\0" if compressed else b"\0\0"
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"iTXt", b"XML:com.adobe.xmp\0" + flag + b"\0\0" + text) + chunk(b"IEND", b""))


def webp():
    def chunk(code, data):
        return code + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
    body = b"WEBP" + chunk(b"VP8X", bytes(10)) + chunk(b"XMP ", PACKET)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def heif():
    ftyp = box(b"ftyp", b"heic" + bytes(4) + b"mif1heic")
    hdlr = full_box(b"hdlr", bytes(4) + b"pict" + bytes(12) + b"\0")
    infe = full_box(b"infe", struct.pack(">HH", 1, 0) + b"mime\0application/rdf+xml\0", 2)
    iinf = full_box(b"iinf", struct.pack(">H", 1) + infe)

    def meta(offset):
        iloc = full_box(b"iloc", b"\x44\x00" + struct.pack(">HHHHII", 1, 1, 0, 1, offset,
                                                            len(PACKET)))
        return full_box(b"meta", hdlr + iinf + iloc)
    offset = len(ftyp) + len(meta(0)) + 8
    return ftyp + meta(offset) + box(b"mdat", PACKET)


def jxl():
    return (box(b"JXL ", b"\x0d\x0a\x87\x0a") + box(b"ftyp", b"jxl " + bytes(4) + b"jxl ") +
            box(b"jxlc", b"\xff\x0a") + box(b"xml ", PACKET))


def mp4():
    uuid = bytes.fromhex("BE7ACFCB97A942E89C71999491E3AFAC")
    return box(b"ftyp", b"isom" + bytes(4) + b"isom") + box(b"uuid", uuid + PACKET) + box(b"moov", b"")


def quicktime():
    return (box(b"ftyp", b"qt  " + b"\0" * 4 + b"qt  ") + box(b"mdat", b"data") +
            box(b"moov", box(b"mvhd", b"\0" * 100) + box(b"udta", box(b"XMP_", PACKET))))


def main():
    os.makedirs(SEEDS, exist_ok=True)
    for name, data in [("jpeg.jpg", jpeg()), ("tiff.tif", tiff()), ("png.png", png(False)),
                       ("png-compressed.png", png(True)), ("webp.webp", webp()),
                       ("heif.heic", heif()), ("jxl.jxl", jxl()), ("mp4.mp4", mp4()),
                       ("quicktime.mov", quicktime())]:
        with open(os.path.join(SEEDS, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
