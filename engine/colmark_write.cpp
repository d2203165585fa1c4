// colmark_write.cpp - the Colmark writer: `emit` returns a database as a
// byte array, `save` writes it to a file, `write` to an open channel, and
// `bitruns` shows the Elias run coding to scripts.
//
// The whole database is built in memory as a list of pieces before the
// first byte goes out, so the header can carry the total length and a
// failure while building leaves the target untouched.  Invariants: the
// writer emits only what the reader reads back the same way: it refuses
// column names and nesting that a description cannot carry, subviews that
// do not have their column's structure, columns of a type it cannot store
// and cells it cannot read.  It allocates what the blocks it writes take
// and nothing that grows with a row count besides, and a block it cannot
// get is an error ("not enough memory ..."), not the end of the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "colmark.h"
#include "handlers.h"
#include "report.h"
#include "runs.h"
#include "vector.h"
#include "view.h"

static_assert(std::endian::native == std::endian::little, "the writer stores native little-endian values");

namespace {

// Channel writes go out in pieces of at most this many bytes (Tcl_Write
// takes an int length).
constexpr int64_t kWriteChunk = int64_t{1} << 30;

struct Piece {
    int64_t length;
    uint8_t* block;  // owned by the piece list
};

// Records that the save failed and reports why; false, for `return Failf(...)`.
bool Failf(EmitInfo* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Failf(EmitInfo* state, const char* format, ...) {
    state->failed = true;
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Fail("%s", message);
    return false;
}

void AddPiece(EmitInfo* state, uint8_t* block, int64_t length) {
    Piece piece{length, block};
    AddToBuffer(&state->pieces, &piece, sizeof piece);
    state->position += length;
}

// Frees every piece's block, and the list.  With a target and a write
// function, each block is written first while the target lasts.
void* DrainPieces(EmitInfo* state, void* target, WriteFn write) {
    uint8_t* chunk = nullptr;
    int len = 0;
    while (NextBuffer(&state->pieces, &chunk, &len) > 0) {
        for (int off = 0; off + static_cast<int>(sizeof(Piece)) <= len; off += sizeof(Piece)) {
            Piece piece;
            std::memcpy(&piece, chunk + off, sizeof piece);
            if (target && write) target = write(target, piece.block, piece.length);
            FreeBlock(piece.block);
        }
    }
    ReleaseBuffer(&state->pieces, 0);
    return target;
}

// Reads one cell; on failure reports which and returns the failing type.
ItemType ReadCell(EmitInfo* state, Column col, int row, const char* name, Item* cell) {
    cell->c = col;
    ItemType type = GetItem(row, cell);
    if (type == IT_Error) {
        Failf(state, "cannot save column \"%s\": %s", name, ErrorItemMessage(cell->i));
    } else if (type == IT_Nil) {
        Tcl_Interp* interp = CurrentInterp();
        if (!interp || !*Tcl_GetStringResult(interp)) {
            Failf(state, "cannot save column \"%s\": row %d has no value", name, row);
        }
        state->failed = true;
    }
    return type;
}

bool WrongCell(EmitInfo* state, const char* name, int row, char letter) {
    return Failf(state, "cannot save column \"%s\": row %d holds no %c value", name, row, letter);
}

// True when a meta view can be written as a description that parses back
// to the same structure: names free of the description's own characters,
// a type letter on every column, and no deeper nesting than the parser takes.
bool CheckDescribable(EmitInfo* state, View* meta, int depth) {
    if (depth >= kMaxNesting) return Failf(state, "cannot save: structure nested too deeply");
    int n = MetaRows(meta);
    for (int i = 0; i < n; ++i) {
        const char* name = MetaName(meta, i);
        if (std::strpbrk(name, ":,[]")) {
            return Failf(state, "cannot save column name \"%s\": a name must not hold \":\", \",\", \"[\" or \"]\"", name);
        }
        char type = GetColType(meta, i);
        if (type == 0) return Failf(state, "cannot save column \"%s\": it has no type", name);
        if (type == 'V' && !CheckDescribable(state, MetaSubview(meta, i), depth + 1)) return false;
    }
    return true;
}

// Width code and block size of an int column by the writer's width rule.
void IntWidth(int32_t min, int32_t max, int64_t rows, int* code, int64_t* size) {
    int c = kMaxWidthCodes[TopBit(max) + 1] - '0';
    if (min < 0) {
        int m = kMinWidthCodes[TopBit(-static_cast<int64_t>(min) - 1) + 1] - '0';
        if (m > c) c = m;
    }
    if (c == 0 || rows == 0) {
        *code = 0;
        *size = 0;
    } else if (c == 6) {
        *code = 6;
        *size = 4 * rows;
    } else if (c <= 3 && rows <= 4) {
        int k = static_cast<int>(rows - 1) + 4 * (c - 1);
        *code = kSmallRowWidths[k];
        *size = kSmallRowSizes[k];
    } else {
        *code = c;
        *size = ((rows << c) + 14) >> 4;
    }
}

// Columns are read in runs of kRunRows rows, into a scratch block on the
// stack; nothing the writer allocates grows with the row count but the
// blocks it writes.

// Reports memory the writer could not get for a column's block.
bool NoMemory(EmitInfo* state, const char* name, int64_t bytes) {
    return Failf(state, "not enough memory to save column \"%s\" (%lld bytes)", name, static_cast<long long>(bytes));
}

// How a fixed-width column saved as T takes an item of another type: an I
// column keeps the low 32 bits of L items, L takes I items, F and D take
// each other's items and I items.  False for any other item.
bool TakeFixed(ItemType got, const Item& cell, int32_t* value) {
    if (got == IT_Int) *value = cell.i;
    else if (got == IT_Wide) *value = static_cast<int32_t>(cell.w);
    else return false;
    return true;
}
bool TakeFixed(ItemType got, const Item& cell, int64_t* value) {
    if (got == IT_Wide) *value = cell.w;
    else if (got == IT_Int) *value = cell.i;
    else return false;
    return true;
}
bool TakeFixed(ItemType got, const Item& cell, float* value) {
    if (got == IT_Float) *value = cell.f;
    else if (got == IT_Double) *value = static_cast<float>(cell.d);
    else if (got == IT_Int) *value = static_cast<float>(cell.i);
    else return false;
    return true;
}
bool TakeFixed(ItemType got, const Item& cell, double* value) {
    if (got == IT_Double) *value = cell.d;
    else if (got == IT_Float) *value = cell.f;
    else if (got == IT_Int) *value = cell.i;
    else return false;
    return true;
}

// Reads rows [start, start + count) of a fixed-width column saved as T
// (int32_t for I, int64_t for L, float for F, double for D).  A run that
// cannot be read as T at once (items of another type, a failure to report
// by name) is read cell by cell.  False with the failure reported.
template <typename T>
bool ReadFixedRun(EmitInfo* state, Column col, int start, int count, const char* name, char letter, T* scratch,
                  std::span<const T>* run) {
    if (ReadRun<T>(col, start, count, scratch, run)) return true;
    for (int k = 0; k < count; ++k) {
        Item cell;
        ItemType got = ReadCell(state, col, start + k, name, &cell);
        if (got == IT_Error || got == IT_Nil) return false;
        if (!TakeFixed(got, cell, &scratch[k])) return WrongCell(state, name, start + k, letter);
    }
    *run = std::span<const T>(scratch, static_cast<size_t>(count));
    return true;
}

bool ReadIntRun(EmitInfo* state, Column col, int start, int count, const char* name, int32_t* scratch,
                std::span<const int32_t>* run) {
    return ReadFixedRun(state, col, start, count, name, 'I', scratch, run);
}

// Packs values into a block of the given width code from row `first` on:
// the low 1, 2 or 4 bits from the low end of each byte up (the block zeroed
// first), the low byte, the low 16 bits, or all 32 bits.
void PackInts(uint8_t* block, int code, int64_t first, std::span<const int32_t> values) {
    int64_t r = first;
    switch (code) {
        case 1: case 2: case 3: {
            int bits = 1 << (code - 1);
            uint32_t mask = (1u << bits) - 1;
            for (int32_t v : values) {
                int64_t bit = r++ * bits;
                block[bit >> 3] = static_cast<uint8_t>(block[bit >> 3] | ((static_cast<uint32_t>(v) & mask) << (bit & 7)));
            }
            break;
        }
        case 4:
            for (int32_t v : values) block[r++] = static_cast<uint8_t>(v);
            break;
        case 5:
            for (int32_t v : values) {
                auto u = static_cast<uint16_t>(v);
                std::memcpy(block + 2 * r++, &u, 2);
            }
            break;
        case 6:
            std::memcpy(block + 4 * r, values.data(), values.size() * 4);
            break;
        default:
            break;  // code 0: nothing is stored
    }
}

// A zeroed block for `rows` ints from min to max at the writer's width:
// its code and size, and none for code 0.  False with the failure reported
// when memory lacks.
bool NewIntBlock(EmitInfo* state, int32_t min, int32_t max, int rows, const char* name, int* code,
                 int64_t* size, uint8_t** block) {
    IntWidth(min, max, rows, code, size);
    *block = nullptr;
    if (*size == 0) return true;
    *block = static_cast<uint8_t*>(TryAllocZeroed(static_cast<size_t>(*size)));
    return *block || NoMemory(state, name, *size);
}

// Emits a packed int block of `rows` rows (taking it over) and its pair;
// in the change-set form a sparse 1-bit block becomes its Elias code.
void FinishIntBlock(EmitInfo* state, uint8_t* block, int64_t size, int rows) {
    if (state->changeSet && rows > kEliasMinRows && rows == 8 * size) {
        int64_t e;
        if (uint8_t* elias = Bits2elias(block, rows, &e)) {
            if (e + e / 4 < rows) {
                FreeBlock(block);
                block = elias;
                size = (e + 7) / 8;
            } else {
                FreeBlock(elias);
            }
        }
    }
    EmitFixedBlock(state, block, size, rows);
}

// An I column: one pass for the width, a second one to pack the values.  A
// column known to read as zeros (a mapped block that holds none) is not
// read at all.
bool EmitIntCol(EmitInfo* state, Column col, int rows, const char* name) {
    if (ReadsAsZeros(col) && col.seq->count >= rows) {
        FinishIntBlock(state, nullptr, 0, rows);
        return true;
    }
    int32_t scratch[kRunRows];
    std::span<const int32_t> run;
    int32_t min = 0, max = 0;
    bool read = ForEachChunk(rows, [&](int start, int count) {
        if (!ReadIntRun(state, col, start, count, name, scratch, &run)) return false;
        for (int32_t v : run) {
            if (v < min) min = v;
            if (v > max) max = v;
        }
        return true;
    });
    if (!read) return false;
    int code;
    int64_t size;
    uint8_t* block;
    if (!NewIntBlock(state, min, max, rows, name, &code, &size, &block)) return false;
    if (block && !ForEachChunk(rows, [&](int start, int count) {
            if (!ReadIntRun(state, col, start, count, name, scratch, &run)) return false;
            PackInts(block, code, start, run);
            return true;
        })) {
        FreeBlock(block);
        return false;
    }
    FinishIntBlock(state, block, size, rows);
    return true;
}

// The subview column `col` of `rows` rows, whose declared sub-structure is
// subMeta: every row's entry goes into one subview block.
bool EmitSubviewCol(EmitInfo* state, Column col, int rows, View* subMeta, const char* name) {
    bool describe = MetaRows(subMeta) == 0;
    Buffer* outer = state->toc;
    Buffer block;
    InitBuffer(&block);
    state->toc = &block;
    bool ok = true;
    for (int r = 0; r < rows && ok; ++r) {
        Item cell;
        ItemType type = ReadCell(state, col, r, name, &cell);
        if (type != IT_View || !cell.v) {
            ok = type == IT_Error || type == IT_Nil ? false : WrongCell(state, name, r, 'V');
            break;
        }
        View* sub = cell.v;
        if (!describe && ViewSize(sub) > 0 && !MetaIsCompatible(subMeta, ViewMeta(sub))) {
            ok = Failf(state, "cannot save column \"%s\": the subview in row %d does not have "
                                            "the column's structure", name, r);
            break;
        }
        ok = EmitView(state, sub, describe);
    }
    state->toc = outer;
    if (!ok) {
        ReleaseBuffer(&block, 0);
        return false;
    }
    int64_t start = EmitBuffer(state, &block);
    if (start < 0) return false;
    EmitPair(state, start);
    return true;
}

// ---------------------------------------------------------------------------
// Targets of `emit`, `save` and `write`.

// More than the header Tcl keeps before a byte array's bytes.
constexpr unsigned kByteArrayHeader = 64;

struct ByteArrayTarget {
    Tcl_Obj* obj;
    uint8_t* next;
};

void* PresizeByteArray(void* target, int64_t total) {
    auto* t = static_cast<ByteArrayTarget*>(target);
    if (total > INT_MAX) {
        Fail("cannot emit: a database of %lld bytes is too large for a byte array", static_cast<long long>(total));
        return nullptr;
    }
    // Tcl_SetByteArrayLength ends the process when it cannot allocate: ask
    // for the block first in a way that can fail.
    char* probe = Tcl_AttemptAlloc(static_cast<unsigned>(total) + kByteArrayHeader);
    if (!probe) {
        Fail("not enough memory to emit a database of %lld bytes", static_cast<long long>(total));
        return nullptr;
    }
    Tcl_Free(probe);
    t->next = Tcl_SetByteArrayLength(t->obj, static_cast<int>(total));
    return t;
}

void* EmitDataFunTarget(void* target, const uint8_t* bytes, int64_t length) {
    auto* t = static_cast<ByteArrayTarget*>(target);
    t->next = static_cast<uint8_t*>(EmitDataFun(t->next, bytes, length));
    return t;
}

// A channel being written, and the name its errors mention.
struct ChannelTarget {
    Tcl_Channel chan;
    const char* name;
    int error;  // errno of a failed write, or 0
};

void* WriteChannel(void* target, const uint8_t* bytes, int64_t length) {
    auto* t = static_cast<ChannelTarget*>(target);
    if (!WriteDataFun(t->chan, bytes, length)) {
        t->error = Tcl_GetErrno() ? Tcl_GetErrno() : EIO;
        return nullptr;
    }
    return t;
}

void ChannelError(const char* what, const char* name, int error) {
    Fail("error %s \"%s\": %s", what, name, error ? Tcl_ErrnoMsg(error) : "unknown error");
}

// The result of `save` and `write`: T as an int, or as a wide int when it
// does not fit one.
ItemType LengthResult(Item* result, int64_t total) {
    if (total <= INT_MAX) {
        result->i = static_cast<int32_t>(total);
        return IT_Int;
    }
    result->w = total;
    return IT_Wide;
}

// Closes a channel that the command opened; false, with a message, when the
// close reports an error (a delayed write error among them).
bool CloseChannel(Tcl_Channel chan, const char* name) {
    Tcl_Interp* interp = CurrentInterp();
    if (interp) Tcl_ResetResult(interp);
    if (Tcl_Close(interp, chan) == TCL_OK) return true;
    int error = Tcl_GetErrno();
    if (interp) {
        const char* msg = Tcl_GetStringResult(interp);
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("error closing \"%s\": %s", name,
                                               *msg ? msg : (error ? Tcl_ErrnoMsg(error) : "unknown error")));
    }
    return false;
}

// Writes the view through an open channel; true on success, with *total set.
bool SaveToChannel(View* view, Tcl_Channel chan, const char* name, int64_t* total) {
    ChannelTarget target{chan, name, 0};
    *total = ViewSave(view, &target, nullptr, WriteChannel, false);
    if (*total == 0) {
        if (target.error) ChannelError("writing", name, target.error);
        return false;
    }
    return true;
}

// A file that `save` writes whole and then puts in place of the target.
// It is made only once the database is complete (the presize call), in the
// target's directory: unnamed where the system allows it, so that nothing
// is left behind whenever the process dies; named only for the moment
// between linking it and renaming it over the target.  Elsewhere, or where
// the filesystem refuses unnamed files, it is named from the start.  Its
// names are short and fixed in form, whatever the target's name.
struct FileTarget {
    int dir;                 // the target's directory (an O_PATH descriptor)
    const char* base;        // the target's name in it
    const char* path;        // the target as the script gave it, for messages
    const struct stat* old;  // the file being replaced, or none
    int fd;                  // the new file, or -1 before the presize call
    char name[64];           // its temporary name, "" while it has none
};

// Gives the file a temporary name that nothing in the directory has yet,
// through make(name), which returns 0 or -1 with errno; false with errno.
template <typename Make>
bool TakeTempName(FileTarget* t, Make make) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(t->name, sizeof t->name, ".quelm-%ld-%u.tmp", static_cast<long>(getpid()), ++counter);
        if (make(t->name) == 0) return true;
        if (errno != EEXIST) break;
    }
    t->name[0] = '\0';
    return false;
}

void* PresizeFile(void* target, int64_t) {
    auto* t = static_cast<FileTarget*>(target);
    // A file that replaces another is private until it has that one's mode.
    mode_t mode = t->old ? S_IRUSR | S_IWUSR : 0666;
#ifdef O_TMPFILE
    t->fd = openat(t->dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (t->fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        Fail("couldn't open \"%s\": %s", t->path, Tcl_ErrnoMsg(errno));
        return nullptr;
    }
#endif
    if (t->fd < 0) {  // the filesystem has no unnamed files: a named one
        auto create = [t, mode](const char* name) {
            t->fd = openat(t->dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            return t->fd < 0 ? -1 : 0;
        };
        if (!TakeTempName(t, create)) {
            Fail("couldn't open \"%s\": %s", t->path, Tcl_ErrnoMsg(errno));
            return nullptr;
        }
    }
    if (t->old) fchmod(t->fd, t->old->st_mode & 07777);
    return t;
}

void* WriteFile(void* target, const uint8_t* bytes, int64_t length) {
    auto* t = static_cast<FileTarget*>(target);
    while (length > 0) {
        ssize_t n = write(t->fd, bytes, static_cast<size_t>(length < kWriteChunk ? length : kWriteChunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ChannelError("writing", t->path, n < 0 ? errno : EIO);
            return nullptr;
        }
        bytes += n;
        length -= n;
    }
    return t;
}

// Gives an unnamed file its temporary name; false with the failure reported.
bool NameFile(FileTarget* t) {
    if (t->name[0]) return true;  // named from the start
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", t->fd);
    auto link = [t, &self](const char* name) {
        if (linkat(AT_FDCWD, self, t->dir, name, AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno != ENOENT) return -1;
        return linkat(t->fd, "", t->dir, name, AT_EMPTY_PATH);  // no /proc: needs the privilege
    };
    if (TakeTempName(t, link)) return true;
    ChannelError("renaming to", t->path, errno);
    return false;
}

// Saves to a regular file (or a new one) without touching it before the new
// database is complete and on disk: the new file then replaces the target
// in one rename.  The target keeps its permissions; on any failure it is
// left as it was, and no other file remains.
ItemType SaveReplacing(View* view, const char* path, const char* native, const struct stat* old, Item* result) {
    // Replace what a symbolic link points at, not the link.
    char* resolved = old ? realpath(native, nullptr) : nullptr;
    Tcl_DString full;  // the target's path, cut into its directory and name
    Tcl_DStringInit(&full);
    Tcl_DStringAppend(&full, resolved ? resolved : native, -1);
    char* text = Tcl_DStringValue(&full);
    const char* dirName = ".";
    const char* base = text;
    if (char* slash = std::strrchr(text, '/')) {
        *slash = '\0';
        base = slash + 1;
        dirName = slash == text ? "/" : text;
    }
    FileTarget t{open(dirName, O_PATH | O_DIRECTORY | O_CLOEXEC), base, path, old, -1, ""};
    int64_t total = 0;
    if (t.dir < 0) {
        Fail("couldn't open \"%s\": %s", path, Tcl_ErrnoMsg(errno));
    } else {
        total = ViewSave(view, &t, PresizeFile, WriteFile, false);
    }
    auto failed = [path](const char* what) {
        ChannelError(what, path, errno);
        return false;
    };
    bool ok = total > 0;
    if (ok && fsync(t.fd) != 0) ok = failed("writing");
    if (ok) ok = NameFile(&t);
    if (t.fd >= 0 && close(t.fd) != 0 && ok) ok = failed("closing");  // an unnamed file goes with it
    if (ok && renameat(t.dir, t.name, t.dir, t.base) != 0) ok = failed("renaming to");
    if (!ok && t.name[0]) unlinkat(t.dir, t.name, 0);
    if (t.dir >= 0) close(t.dir);
    Tcl_DStringFree(&full);
    std::free(resolved);
    return ok ? LengthResult(result, total) : IT_Nil;
}

// Saves to anything that is not a regular file (a device, a pipe) or lies
// outside the native filesystem: through a channel opened on the path, once
// the database is complete.
ItemType SaveThroughChannel(View* view, Tcl_Obj* pathObj, const char* path, Item* result) {
    struct OpenTarget {
        Tcl_Obj* pathObj;
        const char* path;
        ChannelTarget chan;
    } target{pathObj, path, {nullptr, path, 0}};
    auto presize = [](void* t, int64_t) -> void* {
        auto* open = static_cast<OpenTarget*>(t);
        Tcl_Interp* ip = CurrentInterp();
        open->chan.chan = Tcl_FSOpenFileChannel(ip, open->pathObj, "w", 0666);
        if (!open->chan.chan) return nullptr;
        if (Tcl_SetChannelOption(ip, open->chan.chan, "-translation", "binary") != TCL_OK) {
            Tcl_Close(nullptr, open->chan.chan);
            open->chan.chan = nullptr;
            return nullptr;
        }
        return &open->chan;
    };
    int64_t total = ViewSave(view, &target, presize, WriteChannel, false);
    if (!target.chan.chan) return IT_Nil;  // not opened: the message is Tcl's
    if (total == 0) {
        if (target.chan.error) ChannelError("writing", path, target.chan.error);
        Tcl_Close(nullptr, target.chan.chan);
        return IT_Nil;
    }
    if (!CloseChannel(target.chan.chan, path)) return IT_Nil;
    return LengthResult(result, total);
}

}  // namespace

// ---------------------------------------------------------------------------
// Emitting.

ColmarkTail MakeTail(int64_t total, int64_t tocOffset, bool changeSet) {
    int64_t end = total - kTailSize;
    return ColmarkTail{
        static_cast<uint32_t>(kTailW0 + static_cast<uint64_t>(total >> 31)),
        static_cast<uint32_t>(end),
        static_cast<uint32_t>(static_cast<uint64_t>(end - tocOffset) + (changeSet ? kChangeSetFlag : kPlainFlag)),
        static_cast<uint32_t>(tocOffset) | (total >= kLargeForm ? kLargeTocBit : 0),
    };
}

void PutHeaderLength(uint8_t* header, int64_t total) {
    uint64_t stored = static_cast<uint64_t>(total);
    if (total >= kLargeForm) {
        header[3] = static_cast<uint8_t>(kHeaderLarge | (total >> 36));
        stored >>= 4;
    }
    for (int b = 0; b < 4; ++b) header[4 + b] = static_cast<uint8_t>(stored >> (24 - 8 * b));
}

int TopBit(int64_t v) {
    if (v <= 1) return static_cast<int>(v - 1);
    return 63 - std::countl_zero(static_cast<uint64_t>(v));
}

void EmitVarInt(Buffer* buf, uint64_t value) {
    uint8_t bytes[10];
    int n = 0;
    bytes[n++] = static_cast<uint8_t>((value & 0x7F) | kVarIntLast);
    while ((value >>= 7) != 0) bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    for (int i = n - 1; i >= 0; --i) AddToBuffer(buf, &bytes[i], 1);
}

void EmitPair(EmitInfo* state, int64_t start) {
    int64_t size = state->position - start;
    EmitVarInt(state->toc, static_cast<uint64_t>(size));
    if (size != 0) EmitVarInt(state->toc, static_cast<uint64_t>(start));
}

uint8_t* EmitCopy(EmitInfo* state, const void* bytes, int64_t length) {
    if (length <= 0) return nullptr;
    auto* copy = static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(length)));
    std::memcpy(copy, bytes, static_cast<size_t>(length));
    AddPiece(state, copy, length);
    return copy;
}

void EmitAlign(EmitInfo* state) {
    static const uint8_t kZeros[kAlignment] = {};
    if (state->position > kAlignFrom && state->position % kAlignment != 0) {
        EmitCopy(state, kZeros, kAlignment - state->position % kAlignment);
    }
}

// Emits the data block of a fixed-width column of `rows` rows (taking the
// block over, or freeing it when empty) and its pair.  Large blocks of two
// or more bytes a row start aligned.
void EmitFixedBlock(EmitInfo* state, uint8_t* block, int64_t size, int rows) {
    if (size > kAlignBlockOver && size / rows >= 2) EmitAlign(state);
    int64_t start = state->position;
    if (size > 0) {
        AddPiece(state, block, size);
    } else {
        FreeBlock(block);
    }
    EmitPair(state, start);
}

int64_t EmitBuffer(EmitInfo* state, Buffer* buf) {
    int64_t start = state->position;
    int64_t size = BufferSize(buf);
    if (size == 0) {
        ReleaseBuffer(buf, 0);
        return start;
    }
    // Flattened here rather than by BufferAsPtr, whose allocation cannot
    // fail; each chunk is freed as soon as it is copied.
    auto* flat = static_cast<uint8_t*>(TryAllocBlock(static_cast<size_t>(size)));
    if (!flat) {
        ReleaseBuffer(buf, 0);
        Failf(state, "not enough memory to save (%lld bytes)", static_cast<long long>(size));
        return -1;
    }
    CopyBuffer(buf, flat);
    ReleaseBuffer(buf, 0);
    AddPiece(state, flat, size);  // the piece list owns it now
    return start;
}

namespace {

// An L, F or D column: its values in the host's order, read a run at a time.
template <typename T>
bool EmitWideCol(EmitInfo* state, Column col, int rows, const char* name, char letter) {
    int64_t size = static_cast<int64_t>(sizeof(T)) * rows;
    auto* block = static_cast<uint8_t*>(TryAllocBlock(static_cast<size_t>(size)));
    if (!block) return NoMemory(state, name, size);
    T scratch[kRunRows];
    bool read = ForEachChunk(rows, [&](int start, int count) {
        std::span<const T> run;
        if (!ReadFixedRun(state, col, start, count, name, letter, scratch, &run)) return false;
        std::memcpy(block + sizeof(T) * static_cast<size_t>(start), run.data(), run.size_bytes());
        return true;
    });
    if (!read) {
        FreeBlock(block);
        return false;
    }
    EmitFixedBlock(state, block, size, rows);
    return true;
}

}  // namespace

bool EmitFixCol(EmitInfo* state, Column col, int rows, ItemType type, const char* name) {
    switch (type) {
        case IT_Int: return EmitIntCol(state, col, rows, name);
        case IT_Wide: return EmitWideCol<int64_t>(state, col, rows, name, 'L');
        case IT_Float: return EmitWideCol<float>(state, col, rows, name, 'F');
        default: return EmitWideCol<double>(state, col, rows, name, 'D');
    }
}

namespace {

// The bytes of one row of a string (with its NUL; none for the empty
// string) or bytes column; false with the failure reported.
bool VarCell(EmitInfo* state, Column col, int row, bool isString, const char* name, const void** bytes,
             int64_t* len) {
    Item cell;
    ItemType got = ReadCell(state, col, row, name, &cell);
    if (isString && got == IT_String && cell.s) {
        *bytes = cell.s;
        *len = static_cast<int64_t>(std::strlen(cell.s));
        if (*len > 0) ++*len;
    } else if (!isString && got == IT_Bytes && cell.b.len >= 0) {
        *bytes = cell.b.ptr;
        *len = cell.b.len;
    } else {
        return got == IT_Error || got == IT_Nil ? false : WrongCell(state, name, row, isString ? 'S' : 'B');
    }
    return true;
}

}  // namespace

// The bytes of rows [start, start + count) of a string column (each with
// its NUL, none for the empty string) or a bytes column into values, a run
// at a time where the column gives one, else cell by cell.  False with the
// failure reported.
bool ReadVarRun(EmitInfo* state, Column col, int start, int count, bool isString, const char* name,
                RunBytes* values) {
    if (isString) {
        const char* scratch[kRunRows];
        std::span<const char* const> run;
        if (ReadRun<const char*>(col, start, count, scratch, &run)) {
            for (int k = 0; k < count; ++k) {
                size_t len = run[k] ? std::strlen(run[k]) : 0;
                values[k] = RunBytes{reinterpret_cast<const uint8_t*>(run[k]), static_cast<int64_t>(len ? len + 1 : 0)};
            }
            return true;
        }
    } else {
        std::span<const RunBytes> run;
        if (ReadRun<RunBytes>(col, start, count, values, &run)) {
            if (run.data() != values) std::copy(run.begin(), run.end(), values);
            return true;
        }
    }
    for (int k = 0; k < count; ++k) {
        const void* bytes = nullptr;
        if (!VarCell(state, col, start + k, isString, name, &bytes, &values[k].len)) return false;
        values[k].ptr = static_cast<const uint8_t*>(bytes);
    }
    return true;
}

// One pass finds the size of the data block and the widest row; a second
// one fills the data block and packs the sizes, so nothing but the two
// blocks is allocated.
bool EmitVarCol(EmitInfo* state, Column col, int rows, bool isString, const char* name) {
    int64_t total = 0;
    int32_t widest = 0;
    RunBytes values[kRunRows];
    bool read = ForEachChunk(rows, [&](int start, int count) {
        if (!ReadVarRun(state, col, start, count, isString, name, values)) return false;
        for (int k = 0; k < count; ++k) {
            int64_t len = values[k].len;
            if (len < 0 || len > INT32_MAX) {
                return Failf(state, "cannot save column \"%s\": row %d is too long", name, start + k);
            }
            total += len;
            if (len > widest) widest = static_cast<int32_t>(len);
        }
        return true;
    });
    if (!read) return false;
    int64_t start = state->position;
    if (total == 0) {  // every value empty: no data block, no sizes
        EmitPair(state, start);
        EmitVarInt(state->toc, 0);
        return true;
    }
    auto* data = static_cast<uint8_t*>(TryAllocBlock(static_cast<size_t>(total)));
    if (!data) return NoMemory(state, name, total);
    int code;
    int64_t size;
    uint8_t* sizes;
    if (!NewIntBlock(state, 0, widest, rows, name, &code, &size, &sizes)) {
        FreeBlock(data);
        return false;
    }
    int64_t filled = 0;
    int32_t lengths[kRunRows];
    read = ForEachChunk(rows, [&](int first, int count) {
        if (!ReadVarRun(state, col, first, count, isString, name, values)) return false;
        for (int k = 0; k < count; ++k) {
            int64_t len = values[k].len;
            if (len < 0 || len > total - filled || len > widest) {
                return Failf(state, "cannot save column \"%s\": its values changed while it was saved", name);
            }
            std::memcpy(data + filled, values[k].ptr, static_cast<size_t>(len));
            filled += len;
            lengths[k] = static_cast<int32_t>(len);
        }
        PackInts(sizes, code, first, std::span<const int32_t>(lengths, static_cast<size_t>(count)));
        return true;
    });
    if (!read) {
        FreeBlock(data);
        FreeBlock(sizes);
        return false;
    }
    AddPiece(state, data, filled);
    EmitPair(state, start);
    FinishIntBlock(state, sizes, size, rows);
    EmitVarInt(state->toc, 0);  // the memo pair: always empty
    return true;
}

bool EmitColumn(EmitInfo* state, View* view, int c) {
    View* meta = ViewMeta(view);
    const char* name = MetaName(meta, c);
    Column col = ViewCols(view)[c];
    int rows = ViewSize(view);
    switch (ViewTypes(view)[c]) {
        case IT_Int: case IT_Wide: case IT_Float: case IT_Double:
            return EmitFixCol(state, col, rows, static_cast<ItemType>(ViewTypes(view)[c]), name);
        case IT_String: return EmitVarCol(state, col, rows, true, name);
        case IT_Bytes: return EmitVarCol(state, col, rows, false, name);
        case IT_View: return EmitSubviewCol(state, col, rows, MetaSubview(meta, c), name);
        default:
            // The format has no record for it: its values would be lost.
            return Failf(state, "cannot save column \"%s\": the format cannot store values of type \"%s\"", name,
                         MetaTypeString(meta, c));
    }
}

bool EmitCols(EmitInfo* state, View* view) {
    Column* cols = ViewCols(view);
    if (!cols[0].seq) {
        EmitVarInt(state->toc, 0);
        return true;
    }
    int rows = ViewSize(view);
    EmitVarInt(state->toc, static_cast<uint64_t>(rows));
    int n = ViewWidth(view);
    if (rows == 0 || n == 0) return true;
    for (int c = 0; c < n; ++c) {
        if (!EmitColumn(state, view, c)) return false;
    }
    return true;
}

bool EmitView(EmitInfo* state, View* view, bool describe) {
    // Below a view of depth kMaxNesting lie at most that many more levels
    // of views; anything deeper was made wrongly and is not written.
    if (++state->depth > kMaxNesting + 1) {
        return Failf(state, "cannot save: views nested too deeply");
    }
    EmitVarInt(state->toc, 0);
    if (describe) {
        View* meta = ViewMeta(view);
        if (!CheckDescribable(state, meta, 0)) return false;
        Buffer desc;
        InitBuffer(&desc);
        MetaAsDesc(meta, &desc);
        int64_t len = BufferSize(&desc);
        EmitVarInt(state->toc, static_cast<uint64_t>(len));
        AddToBuffer(state->toc, BufferAsPtr(&desc, 1), len);
        ReleaseBuffer(&desc, 0);
    }
    bool ok = EmitCols(state, view);
    --state->depth;
    return ok;
}

int64_t EmitBits(uint8_t* code, int64_t n, int64_t bitPos) {
    int top = TopBit(n);
    bitPos += top;  // the zero bits: the block is already zero
    for (int k = top; k >= 0; --k, ++bitPos) {
        if ((n >> k) & 1) code[bitPos >> 3] = static_cast<uint8_t>(code[bitPos >> 3] | (0x80 >> (bitPos & 7)));
    }
    return bitPos;
}

uint8_t* Bits2elias(const uint8_t* bits, int64_t count, int64_t* bitLength) {
    *bitLength = 0;
    if (count <= 0) return nullptr;
    auto* code = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>((count + count / 2) / 8 + 1)));
    auto bit = [bits](int64_t k) { return (bits[k >> 3] >> (k & 7)) & 1; };
    int value = bit(0);
    if (value) code[0] = 0x80;
    int64_t pos = 1, run = 1;
    for (int64_t k = 1; k < count; ++k) {
        if (bit(k) == value) {
            ++run;
        } else {
            pos = EmitBits(code, run, pos);
            value = !value;
            run = 1;
        }
    }
    *bitLength = EmitBits(code, run, pos);
    return code;
}

void* EmitDataFun(void* address, const uint8_t* bytes, int64_t length) {
    std::memcpy(address, bytes, static_cast<size_t>(length));
    return static_cast<uint8_t*>(address) + length;
}

void* WriteDataFun(void* channel, const uint8_t* bytes, int64_t length) {
    auto chan = static_cast<Tcl_Channel>(channel);
    while (length > 0) {
        int n = static_cast<int>(length < kWriteChunk ? length : kWriteChunk);
        if (Tcl_Write(chan, reinterpret_cast<const char*>(bytes), n) != n) return nullptr;
        bytes += n;
        length -= n;
    }
    return chan;
}

int64_t ViewSave(View* view, void* target, PresizeFn presize, WriteFn write, bool changeSet) {
    EmitInfo state;
    state.position = 0;
    InitBuffer(&state.pieces);
    Buffer toc;
    InitBuffer(&toc);
    state.toc = &toc;
    state.changeSet = changeSet;
    state.failed = false;
    state.depth = 0;

    static const uint8_t kHeader[kHeaderSize] = {kMarkLittle0, kMarkLittle1, kHeaderByte2, 0, 0, 0, 0, 0};
    uint8_t* header = EmitCopy(&state, kHeader, kHeaderSize);
    bool ok;
    if (!changeSet) {
        ok = EmitView(&state, view, true);
    } else {
        ok = EmitChangeSetEntry(&state, view);
        if (!ok && !state.failed) {  // nothing to write: presize gets 0, no write happens
            ReleaseBuffer(&toc, 0);
            DrainPieces(&state, nullptr, nullptr);
            if (presize) presize(target, 0);
            return 0;
        }
    }
    if (!ok) {
        ReleaseBuffer(&toc, 0);
        DrainPieces(&state, nullptr, nullptr);
        return 0;
    }
    EmitAlign(&state);
    int64_t tocOffset = EmitBuffer(&state, &toc);
    if (tocOffset < 0) {
        DrainPieces(&state, nullptr, nullptr);
        return 0;
    }
    EmitAlign(&state);
    int64_t total = state.position + kTailSize;

    ColmarkTail t = MakeTail(total, tocOffset, changeSet);
    const uint32_t words[4] = {t.w0, t.w1, t.w2, t.w3};
    uint8_t tail[kTailSize];
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) tail[4 * i + b] = static_cast<uint8_t>(words[i] >> (24 - 8 * b));
    }
    EmitCopy(&state, tail, kTailSize);
    PutHeaderLength(header, total);

    if (presize) target = presize(target, total);
    target = DrainPieces(&state, target, write);
    return target ? total : 0;
}

// ---------------------------------------------------------------------------
// Subcommands.

Tcl_Obj* EmitToByteArray(View* view, bool changeSet) {
    // Reference count 0: the caller's result takes the value over.
    Tcl_Obj* obj = Tcl_NewByteArrayObj(nullptr, 0);
    ByteArrayTarget target{obj, nullptr};
    int64_t total = ViewSave(view, &target, PresizeByteArray, EmitDataFunTarget, changeSet);
    if (total == 0) {
        Tcl_DecrRefCount(obj);  // frees it
        return nullptr;
    }
    return obj;
}

// quelm emit view
ItemType EmitCmd_V(Item args[]) {
    Tcl_Obj* obj = EmitToByteArray(args[0].v, false);
    if (!obj) return IT_Nil;
    args[0].o = obj;
    return IT_Object;
}

// quelm save view path
ItemType SaveCmd_VS(Item args[]) {
    View* view = args[0].v;
    const char* path = args[1].s;
    Tcl_Obj* pathObj = Tcl_NewStringObj(path, -1);
    Tcl_IncrRefCount(pathObj);
    ItemType type;
    const char* native = static_cast<const char*>(Tcl_FSGetNativePath(pathObj));
    // A regular file, or a new one, is replaced whole; anything else (a
    // device, a pipe, a dangling link, a path outside the native
    // filesystem) is written through a channel opened on the path.
    struct stat st;
    int found = native ? stat(native, &st) : -1;
    int error = errno;
    if (native && found == 0 && S_ISREG(st.st_mode)) {
        type = SaveReplacing(view, path, native, &st, &args[0]);
    } else if (native && found != 0 && error == ENOENT && !(lstat(native, &st) == 0 && S_ISLNK(st.st_mode))) {
        type = SaveReplacing(view, path, native, nullptr, &args[0]);
    } else {
        type = SaveThroughChannel(view, pathObj, path, &args[0]);
    }
    Tcl_DecrRefCount(pathObj);
    return type;
}

// quelm write view channel
ItemType WriteCmd_VO(Item args[]) {
    Tcl_Interp* interp = CurrentInterp();
    const char* name = Tcl_GetString(args[1].o);
    int mode;
    Tcl_Channel chan = Tcl_GetChannel(interp, name, &mode);
    if (!chan) return IT_Nil;
    if (!(mode & TCL_WRITABLE)) {
        if (interp) Tcl_SetObjResult(interp, Tcl_ObjPrintf("channel \"%s\" wasn't opened for writing", name));
        return IT_Nil;
    }
    if (Tcl_SetChannelOption(interp, chan, "-translation", "binary") != TCL_OK) return IT_Nil;
    int64_t total;
    if (!SaveToChannel(args[0].v, chan, name, &total)) return IT_Nil;
    if (Tcl_Flush(chan) != TCL_OK) {
        ChannelError("writing", name, Tcl_GetErrno());
        return IT_Nil;
    }
    return LengthResult(&args[0], total);
}

// quelm bitruns column
ItemType BitRunsCmd_i(Item args[]) {
    Column col = args[0].c;
    int rows = col.seq ? col.seq->count : 0;
    if (!CheckRows(rows, sizeof(int32_t), false)) return IT_Nil;
    Sequence* bits = NewBitVec(rows);
    auto* bytes = static_cast<uint8_t*>(bits->data[0].p);
    RunFailure failure;
    bool read = ForEachRun<int32_t>(col, rows, [bytes](int start, std::span<const int32_t> values) {
        for (size_t k = 0; k < values.size(); ++k) {
            int64_t r = start + static_cast<int64_t>(k);
            if (values[k] != 0) bytes[r >> 3] = static_cast<uint8_t>(bytes[r >> 3] | (1u << (r & 7)));
        }
    }, &failure);
    if (!read) return RunFailureResult(failure, IT_Int, &args[0]);
    int64_t length;
    uint8_t* code = Bits2elias(bytes, rows, &length);
    Buffer runs;
    InitBuffer(&runs);
    if (code) {
        int64_t codeBytes = (length + 7) / 8;
        AddIntToBuffer(&runs, code[0] >> 7);
        int64_t bitPos = 0;
        while (int64_t n = NextElias(code, codeBytes, &bitPos)) AddIntToBuffer(&runs, static_cast<int32_t>(n));
        FreeBlock(code);
    }
    args[0].c = SeqAsCol(BufferAsIntVec(&runs));
    ReleaseBuffer(&runs, 0);
    return IT_Column;
}
