"""An independent route to the codes, for the tests: the digest from
hashlib, the mixing stage written out plainly in Python, step by step."""
import hashlib

MASK = 0xFFFFFFFF
IV = (0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0)
ROUND_CONSTANTS = (0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6)
ROUND_FUNCTIONS = (
    lambda b, c, d: (b & c) | (~b & d),                  # choose
    lambda b, c, d: (b & ~c) | (b & d) | (~c & d),       # majority of b, not c, d
    lambda b, c, d: (b & c) | (b & d) | (c & d),         # majority
    lambda b, c, d: b ^ c ^ d,                           # parity
)


def rotl(x, s):
    return ((x << s) | (x >> (32 - s))) & MASK


def mix_body(body):
    """The nine decimal digits the mixer makes of nine hexadecimal digits."""
    words = [(c - 55 if c >= 0x41 else c - 48) & MASK for c in body.upper()]
    for t in range(9, 80):
        words.append(words[t - 1] ^ words[t - 4] ^ words[t - 6] ^ words[t - 9])
    a, b, c, d, e = IV
    for t in range(80):
        r = t // 20
        temp = (rotl(a, 5) + (ROUND_FUNCTIONS[r](b, c, d) & MASK) + e + words[t]
                + ROUND_CONSTANTS[r]) & MASK
        a, b, c, d, e = temp, a, rotl(b, 30), c, d
    h = [(v + iv) & MASK for v, iv in zip((a, b, c, d, e), IV)]
    x = (h[0] + h[1] + h[2]) & 0x3FFFF
    y = (h[2] + h[3] + h[4]) & 0x3FFFF
    text = "%05x%05x" % (x, y)
    fold = (ord(text[0]) - 48) | ((ord(text[5]) - 48) << 2)
    folded = text[1:5] + text[6:10] + "%x" % fold
    return bytes(ch - 49 if ch >= 0x61 else ch for ch in folded.encode())


def reference_code(data, prefix=None):
    data = bytes(data)
    head = bytes(prefix) if prefix is not None else data[:6]
    return head + mix_body(hashlib.md5(data).hexdigest()[:9].upper().encode())
