// zlib's calls for the page's save states (host/web-zlib/zlib.h): the CRC-32 here, the zlib
// streams by fflate, the page's deflate library (web/page/fflate.js, loaded before the module).
#include <emscripten/emscripten.h>
#include <zlib.h>

#include <array>

// The CRC-32 of zlib and PNG: the reflected polynomial 0xEDB88320; entry n is the CRC of the
// byte n.
static std::array<uint32_t, 256> make_crc_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}
static const std::array<uint32_t, 256> CrcTable = make_crc_table();

uLong crc32(uLong crc, const Bytef *buf, uInt len) {
    if (!buf) return 0;
    uint32_t c = static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
    for (uInt i = 0; i < len; i++)
        c = CrcTable[(c ^ buf[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The bytes of a stream of n stored bytes: zlib's header and check, and per block of at most
// 65535 bytes five bytes of its own; no compressed stream is longer.
uLong compressBound(uLong sourceLen) { return sourceLen + 5 * (sourceLen / 65535 + 1) + 6; }

// fflate's zlib stream of n bytes at src into dest; its length, or -1 when it needs more room.
EM_JS(int, web_zlib_pack, (const uint8_t *src, int n, uint8_t *dest, int room, int level), {
    const out = fflate.zlibSync(HEAPU8.subarray(src, src + n), {level : level});
    if (out.length > room) return -1;
    HEAPU8.set(out, dest);
    return out.length;
});

// The zlib stream of n bytes at src unpacked into dest, at most room bytes; the bytes unpacked,
// or -1 for a stream that is not one.
EM_JS(int, web_zlib_unpack, (const uint8_t *src, int n, uint8_t *dest, int room), {
    try {
        const out = fflate.unzlibSync(HEAPU8.subarray(src, src + n), {out : new Uint8Array(room)});
        HEAPU8.set(out, dest);
        return out.length;
    } catch (e) {
        return -1;
    }
});

int compress2(Bytef *dest, uLongf *destLen, const Bytef *source, uLong sourceLen, int level) {
    if (level < 0 || level > 9) level = 6;
    const int n =
        web_zlib_pack(source, static_cast<int>(sourceLen), dest, static_cast<int>(*destLen), level);
    if (n < 0) return Z_BUF_ERROR;
    *destLen = static_cast<uLongf>(n);
    return Z_OK;
}

int uncompress(Bytef *dest, uLongf *destLen, const Bytef *source, uLong sourceLen) {
    const int n =
        web_zlib_unpack(source, static_cast<int>(sourceLen), dest, static_cast<int>(*destLen));
    if (n < 0) return Z_DATA_ERROR;
    *destLen = static_cast<uLongf>(n);
    return Z_OK;
}
