// The few zlib calls that save states make (debug/state.cpp), for the page: Emscripten brings no
// zlib here, so the web host supplies them (host/web_zlib.cpp). The CRC-32 is zlib's; the zlib
// streams are made and read by the page's deflate library, fflate, and are zlib's format.
#pragma once
#include <cstdint>

using Bytef = uint8_t;
using uInt = unsigned int;
using uLong = unsigned long;
using uLongf = uLong;

constexpr int Z_OK = 0;
constexpr int Z_DATA_ERROR = -3;
constexpr int Z_MEM_ERROR = -4;
constexpr int Z_BUF_ERROR = -5;
constexpr int Z_BEST_SPEED = 1;
constexpr int Z_DEFAULT_COMPRESSION = -1;

// zlib's CRC-32 of len bytes, continuing from crc (0 to start).
uLong crc32(uLong crc, const Bytef *buf, uInt len);
// The most bytes a zlib stream of sourceLen bytes can take.
uLong compressBound(uLong sourceLen);
// sourceLen bytes as a zlib stream at the given level into dest (*destLen bytes of room; the
// stream's length on return). Z_OK, or Z_BUF_ERROR when it does not fit.
int compress2(Bytef *dest, uLongf *destLen, const Bytef *source, uLong sourceLen, int level);
// A zlib stream unpacked into dest (*destLen bytes of room; the bytes unpacked on return). Z_OK,
// or Z_DATA_ERROR for a stream that is not one.
int uncompress(Bytef *dest, uLongf *destLen, const Bytef *source, uLong sourceLen);
