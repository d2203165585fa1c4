// buffer.h - the growable byte Buffer used for all variable-length output.
//
// The first 128 bytes live inside the record, so a Buffer on the stack needs
// no heap memory for small contents.  Growing never moves data: when the
// inline area is full and more bytes come, the whole area is copied into a
// 4096-byte chunk.  Content order is the chunks, oldest first, then the
// inline area.  A Buffer is written, read at most once (NextBuffer,
// BufferAsPtr or BufferAsIntVec), then released.
#pragma once

#include <cstdint>

constexpr int kBufferInline = 128;
constexpr int kBufferChunk = 4096;

struct BufferChunk;

struct Buffer {
    uint8_t* fill;          // next free byte of the inline area
    uint8_t* limit;         // just past the end of the inline area
    BufferChunk* chunks;    // newest first while appending, oldest first once read
    int64_t saved;          // bytes moved from the inline area into chunks
    int64_t taken;          // chunk bytes already handed out by NextBuffer
    uint8_t* chunkFill;     // write position inside the newest chunk
    uint8_t* flat;          // contiguous copy made by BufferAsPtr, or none
    alignas(8) uint8_t area[kBufferInline];
};

void InitBuffer(Buffer* buf);
void AddToBuffer(Buffer* buf, const void* src, int64_t n);

// Hands out the content piece by piece: start with *piece == nullptr and call
// until the result is 0.  Reading is destructive: chunks are freed as the
// iteration passes them.
int NextBuffer(Buffer* buf, uint8_t** piece, int* len);

// The content as one contiguous block.  With allowInline and nothing moved
// into chunks, the inline area itself; otherwise the `flat` copy, which the
// Buffer owns until ReleaseBuffer (or the caller, with keepFlat).
uint8_t* BufferAsPtr(Buffer* buf, int allowInline);

// Copies the content to `to`, which has room for BufferSize bytes; reads
// the Buffer as NextBuffer does.
void CopyBuffer(Buffer* buf, uint8_t* to);

void ReleaseBuffer(Buffer* buf, int keepFlat);

// Total number of bytes appended so far.
inline int64_t BufferSize(const Buffer* buf) {
    return buf->saved + (buf->fill - buf->area);
}

// Appends one pointer-sized value, inline while the area has room.
inline void AddPtrToBuffer(Buffer* buf, const void* p) {
    if (buf->fill < buf->limit) {
        *reinterpret_cast<const void**>(buf->fill) = p;
        buf->fill += sizeof p;
    } else {
        AddToBuffer(buf, &p, sizeof p);
    }
}

// Appends one 32-bit int, inline while the area has room.
inline void AddIntToBuffer(Buffer* buf, int32_t v) {
    if (buf->fill < buf->limit) {
        *reinterpret_cast<int32_t*>(buf->fill) = v;
        buf->fill += sizeof v;
    } else {
        AddToBuffer(buf, &v, sizeof v);
    }
}
