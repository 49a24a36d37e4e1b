#!/usr/bin/env python3
"""Writes the fuzz step's own seed files: one small, well-formed file per
container the reader handles, each holding a maker, a model and a shooting
date, so that fuzzing starts from inputs that reach deep into every reader
even without the sample corpus. Run it from anywhere; it rewrites the files
in fuzz/seeds/. Layouts: TIFF 6.0 and EXIF 2.32 (the TIFF structure, the Exif
APP1 segment), ITU-T T.81 (JPEG markers), ISO/IEC 14496-12 (boxes), the CIFF
description (CRW heaps); for the wide reading ISO/IEC 23008-12 (HEIF items),
the PNG format document (chunks), RFC 9649 (WebP), ISO/IEC 18181-2 (the JPEG
XL container) and Apple's QuickTime metadata keys."""

import os
import struct
import zlib

SEEDS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")
ASCII, SHORT, LONG, RATIONAL = 2, 3, 4, 5


def tiff(big=False, magic=42):
    """IFD0 (make, model, orientation, Exif pointer), the Exif IFD (exposure
    time, shooting date) and a GPS IFD with its version, out-of-line values
    behind the directories."""
    e = ">" if big else "<"

    def ifd(at, entries, next_ifd=0):
        out = struct.pack(e + "H", len(entries))
        for tag, kind, count, value in entries:
            if kind == SHORT and count == 1:
                field = struct.pack(e + "HH", value, 0)
            elif isinstance(value, bytes):
                field = value.ljust(4, b"\0")
            else:
                field = struct.pack(e + "I", value)
            out += struct.pack(e + "HHI", tag, kind, count) + field
        return out + struct.pack(e + "I", next_ifd)

    make, model, date = b"Canon\0", b"Canon EOS 40D\0", b"2008:05:30 15:56:01\0"
    # Offsets: IFD0 at 8 (5 entries, 66 bytes), Exif IFD at 74 (2 entries,
    # 30 bytes), GPS IFD at 104 (1 entry, 18 bytes), values from 122.
    values = 122
    ifd0 = ifd(8, [(271, ASCII, len(make), values),
                   (272, ASCII, len(model), values + 6),
                   (274, SHORT, 1, 1),
                   (34665, LONG, 1, 74),
                   (34853, LONG, 1, 104)])
    exif = ifd(74, [(33434, RATIONAL, 1, values + 20),
                    (36867, ASCII, len(date), values + 28)])
    gps = ifd(104, [(0, 1, 4, bytes([2, 2, 0, 0]))])
    head = (b"MM" if big else b"II") + struct.pack(e + "HI", magic, 8)
    body = head + ifd0 + exif + gps
    assert len(body) == values
    return body + make + model + struct.pack(e + "II", 1, 160) + date


def jpeg(tiff_bytes):
    """SOI, the Exif APP1 segment, a baseline frame header, EOI."""
    app1 = b"Exif\0\0" + tiff_bytes
    sof = struct.pack(">BHHHB", 8, 48, 64, 1, 1) + bytes([1, 0x11, 0])
    return (b"\xFF\xD8" + b"\xFF\xE1" + struct.pack(">H", 2 + len(app1)) + app1 +
            b"\xFF\xC0" + struct.pack(">H", 2 + len(sof)) + sof + b"\xFF\xD9")


def heic(tiff_bytes):
    """"ftyp", an empty "meta" box and "mdat" holding the Exif item: the
    offset to the TIFF header, "Exif\\0\\0", the TIFF structure."""
    ftyp = struct.pack(">I", 24) + b"ftypheic" + b"\0" * 4 + b"mif1heic"
    meta = struct.pack(">I", 16) + b"meta" + b"\0" * 8
    item = struct.pack(">I", 6) + b"Exif\0\0" + tiff_bytes
    mdat = struct.pack(">I", 16 + len(item)) + b"mdat" + b"\0" * 8 + item
    return ftyp + meta + mdat


def raf(preview):
    """The RAF header, the raw header directory at 100 (raw height and width)
    and the preview JPEG at 400; numbers big-endian."""
    out = bytearray(400)
    out[0:28] = b"FUJIFILMCCD-RAW 0201FF383501"
    out[84:96] = struct.pack(">III", 400, len(preview), 100)
    records = struct.pack(">HH", 0x100, 4) + struct.pack(">HH", 2048, 3072)
    records += struct.pack(">HH", 0x111, 4) + struct.pack(">HH", 2048, 3072)
    directory = struct.pack(">I", 2) + records
    out[100:100 + len(directory)] = directory
    return bytes(out) + preview


def x3f(preview):
    """An X3F 2.3 header (264 bytes: image width, height and rotation at 28),
    a preview section header and the preview JPEG behind it."""
    out = bytearray(264 + 28)
    out[0:8] = b"FOVb" + struct.pack("<HH", 3, 2)
    out[28:40] = struct.pack("<III", 2640, 1760, 0)
    out[264:268] = b"SECi"
    return bytes(out) + preview


def crw():
    """A little-endian CRW file: the 26-byte header, then the root heap with
    the make and model, and the image heap with the image size and the
    capture time (seconds since 1970 and a zone of 0)."""
    def heap(records):
        data, table = b"", struct.pack("<H", len(records))
        for tag, record in records:
            table += struct.pack("<HII", tag, len(record), len(data))
            data += record
        return data + table + struct.pack("<I", len(data))

    image = heap([(0x1810, struct.pack("<IIfi", 3072, 2048, 1.5, 0)),
                  (0x180E, struct.pack("<IiI", 1212162961, 0, 0))])
    root = heap([(0x080A, b"Canon\0Canon EOS D30\0"), (0x300A, image)])
    header = b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + b"\0" * 12
    return header + root


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, payload):
    return box(kind, bytes([version, 0, 0, 0]) + payload)


def jpeg_comment_first(tiff_bytes):
    """A comment segment between SOI and the Exif APP1 segment."""
    return b"\xFF\xD8\xFF\xFE" + struct.pack(">H", 6) + b"note" + jpeg(tiff_bytes)[2:]


def heif_idat(tiff_bytes):
    """"ftyp" of 20 bytes, "meta" with "hdlr" pict, "iinf" naming item 1 of
    type Exif, "iloc" version 1 placing it in "idat" (construction method
    1)."""
    item = struct.pack(">I", 0) + tiff_bytes
    iinf = full_box(b"iinf", 0, struct.pack(">H", 1) +
                    full_box(b"infe", 2, struct.pack(">HH", 1, 0) + b"Exif\0"))
    iloc = full_box(b"iloc", 1, struct.pack(">HHHHHHII", 0x4400, 1, 1, 1, 0, 1, 0, len(item)))
    hdlr = full_box(b"hdlr", 0, struct.pack(">I", 0) + b"pict" + bytes(13))
    meta = full_box(b"meta", 0, hdlr + iinf + iloc + box(b"idat", item))
    return box(b"ftyp", b"avif" + bytes(4) + b"mif1") + meta


def cr3(tiff_bytes):
    """"moov" holding Canon's "uuid" box with "CMT1" (a TIFF structure whose
    IFD0 is the image's) and "CMT2" (one whose first directory is the Exif
    IFD: the shooting date)."""
    canon = bytes.fromhex("85c0b687820f11e08111f4ce462b6a48")
    date = b"2008:05:30 15:56:01\0"
    exif = (b"II" + struct.pack("<HIH", 42, 8, 1) + struct.pack("<HHII", 36867, ASCII, len(date), 26) +
            struct.pack("<I", 0) + date)
    return (box(b"ftyp", b"crx " + struct.pack(">I", 1) + b"crx isom") +
            box(b"moov", box(b"uuid", canon + box(b"CMT1", tiff_bytes) + box(b"CMT2", exif))))


def png_raw_profile(tiff_bytes):
    """A zTXt chunk "Raw profile type exif": the APP1 payload as hex digits
    after a name and a length line, deflated."""
    app1 = b"Exif\0\0" + tiff_bytes
    text = b"\nexif\n" + str(len(app1)).encode() + b"\n" + app1.hex().encode() + b"\n"

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"zTXt", b"Raw profile type exif\0\0" + zlib.compress(text)) + chunk(b"IEND", b""))


def webp(tiff_bytes):
    """RIFF "WEBP" with a VP8X chunk and an EXIF chunk."""
    exif = b"EXIF" + struct.pack("<I", len(tiff_bytes)) + tiff_bytes + bytes(len(tiff_bytes) % 2)
    body = b"WEBP" + b"VP8X" + struct.pack("<I", 10) + bytes(10) + exif
    return b"RIFF" + struct.pack("<I", len(body)) + body


def jxl(tiff_bytes):
    """The JPEG XL signature box, "ftyp" and an "Exif" box."""
    return (box(b"JXL ", struct.pack(">I", 0x0D0A870A)) + box(b"ftyp", b"jxl " + bytes(4) + b"jxl ") +
            box(b"Exif", struct.pack(">I", 0) + tiff_bytes))


def movie():
    """"mdat", then "moov" with "mvhd" and the Apple creation-date key
    2008-05-30T15:56:01Z."""
    created = 1212162961 + 2082844800  # seconds since 1904
    mvhd = full_box(b"mvhd", 0, struct.pack(">IIII", created, created, 600, 1200) + bytes(80))
    key = b"com.apple.quicktime.creationdate"
    keys = full_box(b"keys", 0, struct.pack(">II", 1, 8 + len(key)) + b"mdta" + key)
    data = box(b"data", struct.pack(">II", 1, 0) + b"2008-05-30T15:56:01Z")
    ilst = box(b"ilst", struct.pack(">II", 8 + len(data), 1) + data)
    hdlr = full_box(b"hdlr", 0, struct.pack(">I", 0) + b"mdta" + bytes(13))
    return (box(b"ftyp", b"qt  " + bytes(4) + b"qt  ") + box(b"mdat", bytes(16)) +
            box(b"moov", mvhd + box(b"meta", hdlr + keys + ilst)))


def main():
    little, big = tiff(), tiff(big=True)
    seeds = {
        "tiff.tif": little,
        "tiff-big-endian.nef": big,
        "rw2.rw2": tiff(magic=85),
        "orf.orf": tiff(magic=0x4F52),
        "jpeg.jpg": jpeg(little),
        "heif.heic": heic(big),
        "raf.raf": raf(jpeg(big)),
        "x3f.x3f": x3f(jpeg(little)),
        "crw.crw": crw(),
        "wide-jpeg-comment-first.jpg": jpeg_comment_first(little),
        "wide-heif-idat.avif": heif_idat(big),
        "wide-cr3.cr3": cr3(little),
        "wide-png-raw-profile.png": png_raw_profile(big),
        "wide-webp.webp": webp(little),
        "wide-jxl.jxl": jxl(big),
        "wide-movie.mov": movie(),
    }
    for name, data in seeds.items():
        with open(os.path.join(SEEDS, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
