// buffer.cpp - the growable byte Buffer.
//
// Invariant: the content is the chunks oldest first, then the inline area
// from its start to `fill`.  Bytes move into a chunk only 128 at a time, and
// only when the inline area is full and more bytes come, so `saved` is a
// multiple of 128 and, once it is non-zero, the inline area holds 1 to 128
// bytes.  Every chunk but the newest is full.
#include "buffer.h"

#include <cstring>

#include "sequence.h"

struct BufferChunk {
    uint8_t data[kBufferChunk];
    BufferChunk* next;
};

static_assert(kBufferChunk % kBufferInline == 0, "the inline area moves into chunks whole");

void InitBuffer(Buffer* buf) {
    buf->fill = buf->area;
    buf->limit = buf->area + kBufferInline;
    buf->chunks = nullptr;
    buf->saved = 0;
    buf->taken = 0;
    buf->chunkFill = nullptr;
    buf->flat = nullptr;
}

void AddToBuffer(Buffer* buf, const void* src, int64_t n) {
    const auto* from = static_cast<const uint8_t*>(src);
    while (n > 0) {
        if (buf->fill < buf->limit) {
            int64_t room = buf->limit - buf->fill;
            int64_t k = n < room ? n : room;
            std::memcpy(buf->fill, from, static_cast<size_t>(k));
            buf->fill += k;
            from += k;
            n -= k;
            continue;
        }
        // The inline area is full and more bytes come: move it into a chunk.
        if (!buf->chunks || buf->chunkFill == buf->chunks->data + kBufferChunk) {
            auto* chunk = static_cast<BufferChunk*>(AllocBlock(sizeof(BufferChunk)));
            chunk->next = buf->chunks;
            buf->chunks = chunk;
            buf->chunkFill = chunk->data;
        }
        std::memcpy(buf->chunkFill, buf->area, kBufferInline);
        buf->chunkFill += kBufferInline;
        buf->saved += kBufferInline;
        buf->fill = buf->area;
    }
}

int NextBuffer(Buffer* buf, uint8_t** piece, int* len) {
    if (!*piece) {
        // First call: turn the chunk list oldest first.
        BufferChunk* reversed = nullptr;
        while (BufferChunk* chunk = buf->chunks) {
            buf->chunks = chunk->next;
            chunk->next = reversed;
            reversed = chunk;
        }
        buf->chunks = reversed;
        buf->taken = 0;
    } else if (buf->chunks && *piece == buf->chunks->data) {
        // The chunk handed out last is done with.
        BufferChunk* chunk = buf->chunks;
        int64_t left = buf->saved - buf->taken;
        buf->taken += left < kBufferChunk ? left : kBufferChunk;
        buf->chunks = chunk->next;
        FreeBlock(chunk);
    } else if (*piece == buf->area) {
        *len = 0;  // the inline area comes last: the iteration is over
        return 0;
    }
    if (buf->chunks) {
        int64_t left = buf->saved - buf->taken;
        *piece = buf->chunks->data;
        *len = static_cast<int>(left < kBufferChunk ? left : kBufferChunk);
    } else {
        *piece = buf->area;
        *len = static_cast<int>(buf->fill - buf->area);
    }
    return *len;
}

void CopyBuffer(Buffer* buf, uint8_t* to) {
    uint8_t* piece = nullptr;
    int len = 0;
    while (NextBuffer(buf, &piece, &len) > 0) {
        std::memcpy(to, piece, static_cast<size_t>(len));
        to += len;
    }
}

uint8_t* BufferAsPtr(Buffer* buf, int allowInline) {
    if (allowInline && buf->saved == 0) return buf->area;
    if (!buf->flat) {
        auto* flat = static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(BufferSize(buf))));
        CopyBuffer(buf, flat);
        buf->flat = flat;
    }
    return buf->flat;
}

// Frees the chunks that are left and, unless keepFlat is set, the flat copy.
// Safe to call more than once.
void ReleaseBuffer(Buffer* buf, int keepFlat) {
    while (BufferChunk* chunk = buf->chunks) {
        buf->chunks = chunk->next;
        FreeBlock(chunk);
    }
    buf->chunkFill = nullptr;
    if (!keepFlat) FreeBlock(buf->flat);
    buf->flat = nullptr;
}
