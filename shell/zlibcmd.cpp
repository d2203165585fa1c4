// zlibcmd.cpp - the package "zlib" 1.1: the command `zlib` over the zlib
// library, and the streaming decompressor commands it makes.
//
//   zlib adler32|crc32 data ?start?          -> the checksum, non-negative
//   zlib compress|deflate data ?level?       -> a zlib or raw deflate stream
//   zlib decompress|inflate data ?size?      -> the inflated bytes
//   zlib sdecompress|sinflate name ?ignored? -> makes the command `name`:
//   name fill ?data?                         -> adds input; counts what is unread
//   name drain count                         -> up to count inflated bytes
//
// Nothing in the shell calls Zlib_Init: the start-up scripts use Tcl's own
// `zlib`, and this package is for code that initialises it itself.
//
// What it keeps: a decompressor command owns a copy of its pending input,
// so the bytes zlib reads stay valid whatever later becomes of the Tcl
// values that brought them, and `fill` adds to the input still unread
// instead of dropping it.  Output grows by doubling and inflation goes on
// where it stopped, never starting over; one-shot decompression stops at
// the last doubling of the given size that stays within 2147483647 bytes
// (a byte array's bound), and a drain never makes more than its count.
#include "zlibcmd.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "alloc.h"

namespace {

constexpr Tcl_WideInt kDefaultBufferSize = 16384;
// The first block of output is at most this large, whatever size the
// caller gives: a size is a bound, not a promise of that much output.
constexpr size_t kLargestFirstBlock = 1 << 20;
// More than the header Tcl keeps before a byte array's bytes.
constexpr size_t kByteArrayHeader = 64;

int ZlibFail(Tcl_Interp* interp, int code) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(zError(code), -1));
    return TCL_ERROR;
}

// Sets the result to a byte array of a copy of the bytes, or fails with
// zlib's message for a memory error: Tcl_NewByteArrayObj ends the process
// when it cannot allocate, so the block is asked for first in a way that
// can fail.
int ReturnBytes(Tcl_Interp* interp, const unsigned char* bytes, size_t length) {
    char* probe = Tcl_AttemptAlloc(static_cast<unsigned>(length + kByteArrayHeader));
    if (!probe) return ZlibFail(interp, Z_MEM_ERROR);
    Tcl_Free(probe);
    Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(bytes, static_cast<int>(length)));
    return TCL_OK;
}

// Inflated bytes in a block that starts at `first` bytes (at most
// kLargestFirstBlock) and doubles, never past `limit` (at most INT_MAX).
// The stream's output points at the block's free end.
class InflateOutput {
public:
    InflateOutput(size_t first, size_t limit)
        : first_(std::min({first, kLargestFirstBlock, limit})), limit_(limit) {}
    ~InflateOutput() { std::free(bytes_); }
    InflateOutput(const InflateOutput&) = delete;
    InflateOutput& operator=(const InflateOutput&) = delete;

    size_t Used(const z_stream& s) const { return size_ - s.avail_out; }

    // Gives the stream more room, keeping what it made: Z_OK, Z_BUF_ERROR
    // when the block is at its limit, Z_MEM_ERROR when memory is short.
    int Grow(z_stream& s) {
        size_t used = Used(s);
        if (size_ >= limit_) return Z_BUF_ERROR;
        size_t next = size_ ? std::min(size_ * 2, limit_) : first_;
        auto* grown = static_cast<unsigned char*>(std::realloc(bytes_, next));
        if (!grown) return Z_MEM_ERROR;
        bytes_ = grown;
        size_ = next;
        s.next_out = bytes_ + used;
        s.avail_out = static_cast<uInt>(next - used);
        return Z_OK;
    }

    int Return(Tcl_Interp* interp, const z_stream& s) const { return ReturnBytes(interp, bytes_, Used(s)); }

private:
    unsigned char* bytes_ = nullptr;
    size_t size_ = 0;
    size_t first_;
    size_t limit_;
};

// One streaming decompressor command.  Made by NewStream, freed by
// zstreamdelproc.  The stream's input, when there is any, lies in `input`.
struct ZStream {
    z_stream stream;
    unsigned char* input;  // pending input: the stream reads from inside it
    size_t capacity;       // bytes allocated at `input`
};

// name fill ?data?: adds the data after the input still unread and returns
// the data's length; without data, returns the count of unread bytes.
int Fill(Tcl_Interp* interp, ZStream* zs, Tcl_Obj* data) {
    z_stream& s = zs->stream;
    if (!data) {
        Tcl_SetObjResult(interp, Tcl_NewWideIntObj(s.avail_in));
        return TCL_OK;
    }
    int length;
    const unsigned char* bytes = Tcl_GetByteArrayFromObj(data, &length);
    size_t pending = s.avail_in;
    size_t total = pending + static_cast<size_t>(length);
    if (total > INT_MAX) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("too much pending input (%zu bytes)", total));
        return TCL_ERROR;
    }
    // The unread input moves to the front first, so that a failure to grow
    // leaves the stream reading it where it now is.
    if (pending) memmove(zs->input, s.next_in, pending);
    s.next_in = zs->input;
    if (total > zs->capacity) {
        size_t capacity = std::max(total, std::min(zs->capacity * 2, static_cast<size_t>(INT_MAX)));
        auto* grown = static_cast<unsigned char*>(std::realloc(zs->input, capacity));
        if (!grown) return ZlibFail(interp, Z_MEM_ERROR);
        zs->input = grown;
        zs->capacity = capacity;
        s.next_in = grown;
    }
    if (length) memcpy(zs->input + pending, bytes, static_cast<size_t>(length));
    s.avail_in = static_cast<uInt>(total);
    Tcl_SetObjResult(interp, Tcl_NewIntObj(length));
    return TCL_OK;
}

// name drain count: inflates what the pending input gives, up to count
// bytes, as one inflate call into a block of count bytes would (the block
// is only made as large as the output needs).  A count of 0 asks for
// nothing, which zlib itself would take for a call without progress.
int Drain(Tcl_Interp* interp, ZStream* zs, Tcl_Obj* countObj) {
    Tcl_WideInt count;
    if (Tcl_GetWideIntFromObj(interp, countObj, &count) != TCL_OK) return TCL_ERROR;
    if (count < 0 || count > INT_MAX) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("invalid count \"%s\"", Tcl_GetString(countObj)));
        return TCL_ERROR;
    }
    z_stream& s = zs->stream;
    InflateOutput out(static_cast<size_t>(count), static_cast<size_t>(count));
    s.avail_out = 0;
    int code = Z_OK;
    while (count > 0) {
        if (s.avail_out == 0) {
            int room = out.Grow(s);
            // Short of memory after some output: that output is the result,
            // and the next drain goes on from there.
            if (room != Z_OK) {
                if (out.Used(s) == 0) code = room;
                break;
            }
        }
        code = inflate(&s, Z_NO_FLUSH);
        // Go on only when the block filled up and the count is not reached.
        if (code != Z_OK || s.avail_out != 0 || out.Used(s) == static_cast<size_t>(count)) break;
    }
    if (code == Z_BUF_ERROR && out.Used(s) > 0) code = Z_OK;  // no more progress after some output
    int result = code == Z_OK || code == Z_STREAM_END ? out.Return(interp, s) : ZlibFail(interp, code);
    s.next_out = nullptr;  // the block goes with `out`
    s.avail_out = 0;
    return result;
}

// The streaming decompressor command.
int zstreamincmd(ClientData clientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    static const char* const kSubcommands[] = {"fill", "drain", nullptr};
    enum { kFill, kDrain };
    if (objc < 2 || objc > 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "fill|drain data");
        return TCL_ERROR;
    }
    int index;
    if (Tcl_GetIndexFromObj(interp, objv[1], kSubcommands, "option", 0, &index) != TCL_OK) return TCL_ERROR;
    auto* zs = static_cast<ZStream*>(clientData);
    if (index == kFill) return Fill(interp, zs, objc == 3 ? objv[2] : nullptr);
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 2, objv, "count");
        return TCL_ERROR;
    }
    return Drain(interp, zs, objv[2]);
}

void zstreamdelproc(ClientData clientData) {
    auto* zs = static_cast<ZStream*>(clientData);
    inflateEnd(&zs->stream);
    std::free(zs->input);
    FreeBlock(zs);
}

// One option of `zlib`: its name (read by Tcl_GetIndexFromObjStruct), what
// runs it, the window bits of its stream (or its checksum function) and the
// value of the third argument when none is given.
struct ZlibOption {
    const char* name;
    int (*run)(Tcl_Interp*, const ZlibOption&, Tcl_Obj* data, Tcl_WideInt third);
    int windowBits;
    uLong (*checksum)(uLong, const Bytef*, uInt);
    Tcl_WideInt byDefault;
};

// adler32|crc32 data ?start?: the start value is a 32-bit word, read signed
// or unsigned (a checksum given back as the start value is unsigned).
int Checksum(Tcl_Interp* interp, const ZlibOption& option, Tcl_Obj* data, Tcl_WideInt start) {
    if (start < INT32_MIN || start > static_cast<Tcl_WideInt>(UINT32_MAX)) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("integer value too large to represent", -1));
        Tcl_SetErrorCode(interp, "ARITH", "IOVERFLOW", "integer value too large to represent", nullptr);
        return TCL_ERROR;
    }
    int length;
    const unsigned char* bytes = Tcl_GetByteArrayFromObj(data, &length);
    uLong value = option.checksum(static_cast<uint32_t>(start), bytes, static_cast<uInt>(length));
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value & 0xffffffffu)));
    return TCL_OK;
}

// compress|deflate data ?level?: one deflate call with finish, into a block
// of the data's length + 0.1% + 12 bytes, or of zlib's own bound for the
// stream's parameters where that is larger (the bound alone falls short for
// tiny inputs stored at level 0).
int Compress(Tcl_Interp* interp, const ZlibOption& option, Tcl_Obj* data, Tcl_WideInt level) {
    // deflateInit2 refuses such a level with a stream error too; checked
    // here so that a number beyond an int is not cut to a valid one.
    if (level < Z_DEFAULT_COMPRESSION || level > Z_BEST_COMPRESSION) return ZlibFail(interp, Z_STREAM_ERROR);
    int length;
    unsigned char* bytes = Tcl_GetByteArrayFromObj(data, &length);
    z_stream s{};
    int code = deflateInit2(&s, static_cast<int>(level), Z_DEFLATED, option.windowBits, 9, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) return ZlibFail(interp, code);
    size_t size = std::max(static_cast<size_t>(length) + static_cast<size_t>(length) / 1000 + 12,
                           static_cast<size_t>(deflateBound(&s, static_cast<uLong>(length))));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (!out) {
        deflateEnd(&s);
        return ZlibFail(interp, Z_MEM_ERROR);
    }
    s.next_in = bytes;
    s.avail_in = static_cast<uInt>(length);
    s.next_out = out;
    s.avail_out = static_cast<uInt>(size);
    code = deflate(&s, Z_FINISH);
    size_t produced = size - s.avail_out;
    deflateEnd(&s);
    // A stream that did not end within the block, or that a byte array
    // cannot hold, is the buffer error.
    if (code == Z_OK || (code == Z_STREAM_END && produced > INT_MAX)) code = Z_BUF_ERROR;
    int result = code == Z_STREAM_END ? ReturnBytes(interp, out, produced) : ZlibFail(interp, code);
    std::free(out);
    return result;
}

// decompress|inflate data ?size?: inflates with finish into a block of the
// given size, doubling it whenever it fills and going on from there.
int Decompress(Tcl_Interp* interp, const ZlibOption& option, Tcl_Obj* data, Tcl_WideInt bufferSize) {
    if (bufferSize <= 0 || bufferSize > INT_MAX) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("invalid buffer size", -1));
        return TCL_ERROR;
    }
    // The last size that doubling reaches within INT_MAX.
    size_t limit = static_cast<size_t>(bufferSize);
    while (limit <= INT_MAX / 2) limit *= 2;

    int length;
    unsigned char* bytes = Tcl_GetByteArrayFromObj(data, &length);
    z_stream s{};
    int code = inflateInit2(&s, option.windowBits);
    if (code != Z_OK) return ZlibFail(interp, code);
    s.next_in = bytes;
    s.avail_in = static_cast<uInt>(length);
    InflateOutput out(static_cast<size_t>(bufferSize), limit);
    for (;;) {
        if (s.avail_out == 0 && (code = out.Grow(s)) != Z_OK) break;
        code = inflate(&s, Z_FINISH);
        // With finish, a full block and input that ran out both read as the
        // buffer error: only a full block is worth more room.
        if (code != Z_OK && !(code == Z_BUF_ERROR && s.avail_out == 0)) break;
    }
    int result = code == Z_STREAM_END ? out.Return(interp, s) : ZlibFail(interp, code);
    inflateEnd(&s);
    return result;
}

// sdecompress|sinflate name: a streaming decompressor command of that name,
// replacing any command so named.  A stream that zlib cannot set up is not
// reported here: its drains report zlib's error.
int NewStream(Tcl_Interp* interp, const ZlibOption& option, Tcl_Obj* name, Tcl_WideInt) {
    auto* zs = static_cast<ZStream*>(AllocZeroed(sizeof(ZStream)));
    inflateInit2(&zs->stream, option.windowBits);
    Tcl_CreateObjCommand(interp, Tcl_GetString(name), zstreamincmd, zs, zstreamdelproc);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

const ZlibOption kOptions[] = {
    {"adler32", Checksum, 0, adler32, 1},
    {"crc32", Checksum, 0, crc32, 0},
    {"compress", Compress, MAX_WBITS, nullptr, Z_DEFAULT_COMPRESSION},
    {"deflate", Compress, -MAX_WBITS, nullptr, Z_DEFAULT_COMPRESSION},
    {"decompress", Decompress, MAX_WBITS, nullptr, kDefaultBufferSize},
    {"inflate", Decompress, -MAX_WBITS, nullptr, kDefaultBufferSize},
    {"sdecompress", NewStream, MAX_WBITS, nullptr, 0},
    {"sinflate", NewStream, -MAX_WBITS, nullptr, 0},
    {nullptr, nullptr, 0, nullptr, 0},
};

// zlib option data ?...?
int ZlibCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 3 || objc > 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "option data ?...?");
        return TCL_ERROR;
    }
    int index;
    if (Tcl_GetIndexFromObjStruct(interp, objv[1], kOptions, sizeof(ZlibOption), "option", 0, &index) != TCL_OK) {
        return TCL_ERROR;
    }
    const ZlibOption& option = kOptions[index];
    Tcl_WideInt third = option.byDefault;
    if (objc == 4 && Tcl_GetWideIntFromObj(interp, objv[3], &third) != TCL_OK) return TCL_ERROR;
    return option.run(interp, option, objv[2], third);
}

}  // namespace

extern "C" int Zlib_Init(Tcl_Interp* interp) {
    Tcl_CreateObjCommand(interp, "zlib", ZlibCmd, nullptr, nullptr);
    return Tcl_PkgProvideEx(interp, "zlib", "1.1", nullptr);
}
