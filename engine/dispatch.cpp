// dispatch.cpp - the package entry points, the command `quelm` with its
// tables of subcommands, and the casting of command words to items by the
// letters of each subcommand's signature.
//
// The tables are made at compile time from the list in subcommands.h, and
// every signature is checked there too.  Every call of `quelm` runs under
// its own keep pool and makes its interpreter the current one; both are put
// back on every way out, so a nested call from another interpreter reports
// into that interpreter and the outer call into its own again.  An
// interpreter that is deleted is forgotten by the thread's state
// (ForgetInterp), so nothing reports into it later.
#include "dispatch.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "bounds.h"
#include "defs.h"
#include "handlers.h"
#include "quelm.h"
#include "report.h"
#include "sequence.h"
#include "strhash.h"
#include "subcommands.h"
#include "values.h"
#include "vector.h"
#include "view.h"

namespace {

// The item array and the usage message live in the dispatcher's frame; no
// signature has more argument letters than this (checked below).
constexpr int kMaxArgs = 8;
// A usage word is at most 6 characters ("string"), plus "*" and a blank.
constexpr int kUsageWordRoom = 8;
constexpr int kUsageRoom = kMaxArgs * kUsageWordRoom + 1;

// ---------------------------------------------------------------------------
// The tables.

#define QUELM_ROW(name, signature, handler, flags) {#name, signature, handler, flags},
constexpr CmdDispatch f_commands[] = {
    QUELM_SUBCOMMANDS(QUELM_ROW){nullptr, nullptr, nullptr, 0},
};
#undef QUELM_ROW

// A row of the table that safe interpreters get.
constexpr bool IsSafeRow(const CmdDispatch& cmd) { return cmd.name && !(cmd.flags & kUnsafe); }

constexpr size_t kSafeCount = [] {
    size_t n = 0;
    for (const CmdDispatch& cmd : f_commands) n += IsSafeRow(cmd);
    return n;
}();

// The table of safe interpreters: every row without kUnsafe, in table order,
// and the terminating row.
constexpr std::array<CmdDispatch, kSafeCount + 1> f_safeCommands = [] {
    std::array<CmdDispatch, kSafeCount + 1> safe{};
    size_t n = 0;
    for (const CmdDispatch& cmd : f_commands) {
        if (IsSafeRow(cmd)) safe[n++] = cmd;
    }
    safe[n] = CmdDispatch{nullptr, nullptr, nullptr, 0};
    return safe;
}();

// ---------------------------------------------------------------------------
// Build-time checks of the list.

constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr char Upper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Argument letters the dispatcher knows; lowercase ones coerce a column to
// the type of their uppercase letter, so only coercible types qualify.
constexpr bool KnownLetter(char c) {
    if (c == 'n') return true;
    if (IsLower(c)) c = Upper(c);
    switch (c) {
        case 'V': case 'I': case 'L': case 'F': case 'D': case 'S': case 'B':
        case 'O': case 'C': case 'N': case 'M': case 'X':
            return true;
        default:
            return false;
    }
}

// A signature: a result letter, ":", at most kMaxArgs known argument
// letters; N and n right after a V (they name that view's columns); X last.
constexpr bool ValidSignature(const char* sig) {
    if (!sig || !sig[0] || sig[1] != ':') return false;
    if (std::string_view("VISOCU").find(sig[0]) == std::string_view::npos) return false;
    int n = 0;
    for (const char* p = sig + 2; *p; ++p, ++n) {
        if (!KnownLetter(*p)) return false;
        if ((*p == 'N' || *p == 'n') && (p == sig + 2 || p[-1] != 'V')) return false;
        if (*p == 'X' && p[1]) return false;
    }
    return n <= kMaxArgs;
}

#define QUELM_CHECK_ROW(name, signature, handler, flags) \
    static_assert(ValidSignature(signature), "the signature of \"" #name "\" is not one the dispatcher reads");
QUELM_SUBCOMMANDS(QUELM_CHECK_ROW)
#undef QUELM_CHECK_ROW

// `open` and `save` lead; the rest are in strictly alphabetical order, so no
// name is listed twice and the lookup message reads as the table does.
constexpr bool TableInOrder() {
    using Name = std::string_view;
    if (Name(f_commands[0].name) != "open" || Name(f_commands[1].name) != "save") return false;
    for (size_t k = 3; f_commands[k].name; ++k) {
        if (Name(f_commands[k - 1].name) >= Name(f_commands[k].name)) return false;
    }
    return true;
}
static_assert(TableInOrder(), "the subcommand list is out of order");

// ---------------------------------------------------------------------------
// Usage and cast messages.

const char* UsageWord(char upper) {
    switch (upper) {
        case 'V': return "view";
        case 'I': return "int";
        case 'S': return "string";
        case 'O': return "any";
        case 'C': return "list";
        case 'N': return "col";
        case 'X': return "...";
        default: return "?";
    }
}

const char* ErrorWord(char upper) {
    switch (upper) {
        case 'V': return "view";
        case 'I': return "integer";
        case 'C': return "list";
        case 'N': return "column name";
        default: return "?";
    }
}

// Reports the usage of a subcommand from all its argument letters.
int WrongArgs(Tcl_Interp* interp, Tcl_Obj* const objv[], const char* letters) {
    char usage[kUsageRoom];
    char* at = usage;
    for (const char* p = letters; *p; ++p) {
        if (p != letters) *at++ = ' ';
        const char* word = UsageWord(Upper(*p));
        size_t len = std::strlen(word);
        std::memcpy(at, word, len);
        at += len;
        if (IsLower(*p)) *at++ = '*';
    }
    *at = '\0';
    Tcl_WrongNumArgs(interp, 2, objv, usage);
    return TCL_ERROR;
}

// Holds the values that the letter M gave (NeedMutable may make a new one
// with no references) until the call ends.
class HeldObjs {
  public:
    HeldObjs() = default;
    ~HeldObjs() {
        for (int k = 0; k < n_; ++k) Tcl_DecrRefCount(objs_[k]);
    }
    HeldObjs(const HeldObjs&) = delete;
    HeldObjs& operator=(const HeldObjs&) = delete;
    void Hold(Tcl_Obj* obj) { Tcl_IncrRefCount(objs_[n_++] = obj); }

  private:
    Tcl_Obj* objs_[kMaxArgs];
    int n_ = 0;
};

// Reads each item of a column as a column reference against meta, giving
// an int vector of their positions; none when any does not resolve.
Sequence* ColumnRefs(View* meta, Tcl_Obj* word) {
    Column col = ObjAsColumn(word);
    if (!col.seq || col.seq->count < 0) return nullptr;
    HoldForEntry(col.seq);  // outlives whatever happens to word
    int n = col.seq->count;
    if (!CheckRows(n, sizeof(int32_t), false)) return nullptr;
    int32_t* positions;
    Sequence* vec = NewIntVec(n, &positions);
    for (int row = 0; row < n; ++row) {
        Item cell;
        cell.c = col;
        ItemType type = GetItem(row, &cell);
        Tcl_Obj* name = type == IT_Object ? cell.o : ItemAsObj(type, &cell);
        if (!name) return nullptr;
        ObjRef hold(name);
        int pos = ColumnByName(meta, name);
        if (pos < 0) return nullptr;
        positions[row] = pos;
    }
    return vec;
}

void ForgetInterpProc(ClientData, Tcl_Interp* interp) { ForgetInterp(interp); }

int InitPackage(Tcl_Interp* interp, const CmdDispatch* table) {
    if (!Tcl_PkgRequireEx(interp, "Tcl", "8.4-", 0, nullptr)) return TCL_ERROR;
    Tcl_CreateObjCommand(interp, "::quelm", QuelmObjCmd, const_cast<CmdDispatch*>(table), nullptr);
    InitShared();
    // The thread's state must never name this interpreter once it is gone.
    Tcl_CallWhenDeleted(interp, ForgetInterpProc, nullptr);
    return Tcl_PkgProvideEx(interp, "quelm", "4.1", nullptr);
}

}  // namespace

// The Tcl command `quelm`; clientData is the command table (full or safe).
int QuelmObjCmd(ClientData clientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) noexcept {
    const auto* table = static_cast<const CmdDispatch*>(clientData);
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "command ...");
        return TCL_ERROR;
    }
    int index;
    if (Tcl_GetIndexFromObjStruct(interp, objv[1], table, sizeof(CmdDispatch), "command", TCL_EXACT,
                                  &index) != TCL_OK) {
        return TCL_ERROR;
    }
    return RunSubcommand(interp, &table[index], objc, objv);
}

const CmdDispatch* CommandTableOf(Tcl_Interp* interp) {
    return Tcl_IsSafe(interp) ? f_safeCommands.data() : f_commands;
}

const CmdDispatch* FindSubcommand(const CmdDispatch* table, const char* name) {
    for (const CmdDispatch* cmd = table; cmd->name; ++cmd) {
        if (std::strcmp(cmd->name, name) == 0) return cmd;
    }
    return nullptr;
}

int RunSubcommand(Tcl_Interp* interp, const CmdDispatch* cmd, int objc, Tcl_Obj* const objv[]) {
    KeepPoolScope pool;  // first: everything below may make sequences
    InterpScope current(interp);
    const char* letters = cmd->signature + 2;

    Item args[kMaxArgs + 1];
    HeldObjs held;
    if (letters[0] == 'X') {
        args[0].x = {objv + 2, objc - 2};
    } else if (letters[0] != '\0') {
        if (objc < 3) return WrongArgs(interp, objv, letters);
        for (int k = 0;; ++k) {
            args[k].o = objv[k + 2];
            if (!CastObjToItem(letters[k], &args[k])) {
                if (ResultIsEmpty()) Fail("%s: invalid %s", cmd->name, ErrorWord(Upper(letters[k])));
                return TCL_ERROR;
            }
            if (letters[k] == 'M') held.Hold(args[k].o);
            char next = letters[k + 1];
            if (next == '\0') break;  // surplus words are ignored
            if (next == 'X') {
                args[k + 1].x = {objv + k + 3, objc - (k + 3)};
                break;
            }
            if (k + 3 >= objc) return WrongArgs(interp, objv, letters);
        }
    }

    ItemType type = cmd->handler(args);
    if (type == IT_Nil) return TCL_ERROR;
    Tcl_Obj* result = ItemAsObj(type, &args[0]);
    if (!result) return TCL_ERROR;
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

extern "C" {

int Quelm_Init(Tcl_Interp* interp) { return InitPackage(interp, f_commands); }

int Quelm_SafeInit(Tcl_Interp* interp) { return InitPackage(interp, f_safeCommands.data()); }

// Converts the word in item->o in place by one signature letter; 1 on
// success, 0 with any message in the current interpreter.  N and n resolve
// names against the view in the preceding item.  Sequences that the item
// refers to are held to the end of the current entry.
int CastObjToItem(int letter, Item* item) {
    switch (letter) {
        case 'V':
            if (!ObjToItem(IT_View, item)) return 0;
            HoldForEntry(item->v);
            return 1;
        case 'C':
            if (!ObjToItem(IT_Column, item)) return 0;
            HoldForEntry(item->c.seq);
            return 1;
        case 'N': {
            int pos = ColumnByName(ViewMeta(item[-1].v), item->o);
            if (pos < 0) return 0;
            item->i = pos;
            return 1;
        }
        case 'n': {
            Sequence* vec = ColumnRefs(ViewMeta(item[-1].v), item->o);
            if (!vec) return 0;
            item->c = SeqAsCol(vec);
            return 1;
        }
        case 'M': {
            Tcl_Obj* obj = NeedMutable(item->o);
            if (!obj) return 0;
            item->o = obj;
            return 1;
        }
        case 'X':
            return 1;  // the dispatcher sets X items; there is nothing to cast
        default:
            break;
    }
    if (IsLower(static_cast<char>(letter))) {
        Column col = CoerceColumn(CharAsItemType(Upper(static_cast<char>(letter))), item->o);
        if (!col.seq) return 0;
        HoldForEntry(col.seq);
        item->c = col;
        return 1;
    }
    return ObjToItem(CharAsItemType(static_cast<char>(letter)), item);
}

// Resolves a column reference against a meta view: "#" -2, "*" -3, a number
// (negative counts from the end) its index or -4 (no integer) / -5 (out of
// range), a name its row or -1.
int ColumnByName(View* meta, Tcl_Obj* word) {
    const char* text = Tcl_GetString(word);
    int width = meta ? MetaRows(meta) : 0;
    if (text[0] == '#') return kColRowNumber;
    if (text[0] == '*') return kColAll;
    if (text[0] == '-' || std::isdigit(static_cast<unsigned char>(text[0]))) {
        int number;
        if (!ReadInt32(nullptr, word, &number)) return kColNotNumber;
        if (number < 0) number += width;
        return number >= 0 && number < width ? number : kColOutOfRange;
    }
    if (width == 0) return kColAbsent;
    Column names = ViewCols(meta)[0];
    return StringLookup(text, names.seq, names.pos);  // kColAbsent when it is not there
}

}  // extern "C"
