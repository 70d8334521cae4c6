#!/usr/bin/python3
"""The pandas yardstick of the converter benchmark: the same conversion as gridconv,
written the way a data analyst would, with pandas.read_csv for the point lines and
numpy for the big-endian binary file.

    pandas_convert.py input.xyz output.dat

Like bench/classic_convert.c it is a yardstick, not a product: it trusts its input
(files that xyz_write_file produced) and reports failures by exit status only.
"""
import struct
import sys

import numpy as np
import pandas as pd

PHASE_NO_DATA = 0x7FFFFFF8
COUNTS = {0: 4096, 1: 32768, 2: 131072}


def quoted(line, width, blanks_first):
    """A fixed-width quoted text, trimmed of spaces, tabs and newlines (u_trim)."""
    at = line.index('"')
    if not blanks_first and at != 0:
        raise ValueError("text field does not start the line")
    raw = line[at + 1:at + 1 + width].rstrip("\n")
    return raw, line[:at]


def text_field(raw, size):
    """The field's bytes as the reader leaves them: the text, a NUL, then trimmed in place."""
    field = bytearray(size)
    data = raw.encode("latin-1")
    field[:len(data)] = data
    if len(data) < size:
        field[len(data)] = 0
    kept = data.strip(b" \t\n")
    field[:len(kept)] = kept
    field[len(kept)] = 0
    return bytes(field)


def read_header(f):
    lines = [f.readline() for _ in range(14)]
    if lines[0] != "Vexa XYZ Data File - Format 1\n" or not lines[13].startswith("#"):
        raise ValueError("not an XYZ file")
    h = {}
    raw, rest = quoted(lines[1], 29, True)
    ident = [int(v) for v in rest.split()[:4]] + [text_field(raw, 30)]
    phase = [int(v) for v in lines[3].split()[:4]]
    h["hdr_080"] = text_field(quoted(lines[4], 81, False)[0], 82)
    h["hdr_320"] = text_field(quoted(lines[5], 39, False)[0], 40)
    h["hdr_258"] = text_field(quoted(lines[6], 39, False)[0], 40)
    v = lines[7].split()
    h.update(hdr_162=("h", int(v[0])), hdr_164=("f", v[1]), hdr_168=("f", v[2]), hdr_172=("f", v[3]),
             hdr_176=("f", v[4]), hdr_180=("f", v[5]), hdr_184=("f", v[6]), hdr_076=("i", int(v[7])))
    raw, rest = quoted(lines[8], 11, True)
    v = rest.split()
    wide = int(v[4])
    h.update(hdr_234=("h", int(v[0])), hdr_236=("h", int(v[1])), hdr_238=("h", int(v[2])),
             hdr_240=("h", int(v[3])), hdr_242=("h", wide), hdr_798=("le", wide if wide > 65535 else 0),
             hdr_244=("h", int(v[5])))
    h["hdr_246"] = text_field(raw, 12)
    v = lines[9].split()
    h.update(hdr_188=("h", int(v[0])), hdr_190=("h", int(v[1])), hdr_192=("h", int(v[2])),
             hdr_196=("h", int(v[3])), hdr_194=("h", int(v[4])), hdr_202=("h", int(v[5])),
             hdr_204=("f", v[6]), hdr_498=("f", v[7]), hdr_210=("i", int(v[8])), hdr_214=("i", int(v[9])))
    v = lines[10].split()
    h.update(phase_res=("h", int(v[0])), hdr_300=("h", int(v[1])), hdr_220=("i", int(v[2])),
             hdr_224=("h", int(v[3])), hdr_226=("f", v[4]), hdr_230=("h", int(v[5])),
             hdr_364=("h", int(v[6])), hdr_232=("h", int(v[7])), hdr_298=("h", int(v[8])))
    raw, rest = quoted(lines[11], 27, True)
    h["hdr_302"] = ("h", int(rest.split()[0]))
    h["hdr_534"] = text_field(raw, 28)
    v = lines[12].split()
    h.update(hdr_360=("f", v[0]), hdr_198=("f", v[1]))
    return ident, phase, h


def header_image(ident, phase, h):
    image = bytearray(834)
    phase_res = h["phase_res"][1]
    fmt = 2 if phase_res >= 2 else 1
    width, height = phase[2], phase[3]
    struct.pack_into(">IhI", image, 0, 0x881B036E + fmt, fmt, 834)
    struct.pack_into(">h", image, 10, ident[0])
    image[12:42] = ident[4]
    struct.pack_into(">hhh", image, 42, ident[1], ident[2], ident[3])
    struct.pack_into(">hhhhI", image, 64, phase[0], phase[1], width, height, width * height * 4)
    for name, value in h.items():
        offset = 218 if name == "phase_res" else int(name[4:])
        if isinstance(value, bytes):
            image[offset:offset + len(value)] = value
            continue
        kind, number = value
        if kind == "h":
            struct.pack_into(">H", image, offset, number & 0xFFFF)
        elif kind == "i":
            struct.pack_into(">I", image, offset, number & 0xFFFFFFFF)
        elif kind == "le":
            struct.pack_into("<i", image, offset, number)
        else:
            image[offset:offset + 4] = np.array([number], dtype=">f4").tobytes()
    return bytes(image)


def main():
    if len(sys.argv) != 3:
        print("usage: pandas_convert.py input.xyz output.dat", file=sys.stderr)
        return 1
    with open(sys.argv[1], "r", newline=None) as f:
        ident, phase, h = read_header(f)
        x0, y0, width, height = phase
        n = width * height
        # "No Data" reads as a missing value; its second word is a fourth column.
        points = pd.read_csv(f, sep=" ", header=None, names=["x", "y", "v", "rest"], usecols=[0, 1, 2],
                             nrows=n, na_values={"v": ["No"]}, keep_default_na=False,
                             dtype={"x": np.int32, "y": np.int32, "v": np.float64}, engine="c")
    factors = np.float32(h["hdr_164"][1]) * np.float32(h["hdr_176"][1]) * np.float32(h["hdr_168"][1])
    scale = float(factors) / COUNTS.get(h["phase_res"][1], 4096) * 1000000.0
    values = points["v"].to_numpy()
    known = ~np.isnan(values)
    counts = values[known] / scale
    counts = np.trunc(counts + np.copysign(0.5, counts)).astype(np.int32)
    index = ((points["y"].to_numpy()[known] - y0) * width + (points["x"].to_numpy()[known] - x0))
    data = np.full(n, PHASE_NO_DATA, dtype=np.int32)
    data[index] = counts
    with open(sys.argv[2], "wb") as out:
        out.write(header_image(ident, phase, h))
        out.write(data.astype(">i4").tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
