// dispatch.cpp - the package entry points, the command `quelm` with its
// table of subcommands, and the casting of command words to items by the
// letters of each subcommand's signature.
//
// Every call of `quelm` runs under its own keep pool and makes its
// interpreter the current one; both are put back on every way out, so a
// nested call from another interpreter reports into that interpreter and the
// outer call into its own again.  An interpreter that is deleted is forgotten
// by the thread's state (ForgetInterp), so nothing reports into it later.
#include "dispatch.h"

#include <cctype>
#include <cstring>

#include "defs.h"
#include "handlers.h"
#include "quelm.h"
#include "sequence.h"
#include "strhash.h"
#include "values.h"
#include "vector.h"
#include "view.h"

namespace {

// The subcommands, one row each: `open` and `save` first, so that the safe
// table (&f_commands[2]) lacks exactly them; the rest in alphabetical order.
// A handler that no file defines yet reads as none (see handlers.h).
const CmdDispatch f_commands[] = {
    {"open", "V:S", OpenCmd_S},
    {"save", "I:VS", SaveCmd_VS},
    {"append", "V:VV", AppendCmd_VV},
    {"bitruns", "C:i", BitRunsCmd_i},
    {"blocked", "V:V", BlockedCmd_V},
    {"clone", "V:V", CloneCmd_V},
    {"coerce", "C:OS", CoerceCmd_OS},
    {"colconv", "C:C", ColConvCmd_C},
    {"colmap", "V:Vn", ColMapCmd_Vn},
    {"colomit", "V:Vn", ColOmitCmd_Vn},
    {"compare", "I:VV", CompareCmd_VV},
    {"compat", "I:VV", CompatCmd_VV},
    {"concat", "V:VV", ConcatCmd_VV},
    {"counts", "C:VN", CountsCmd_VN},
    {"countscol", "C:C", CountsColCmd_C},
    {"countview", "V:I", CountViewCmd_I},
    {"data", "V:VX", DataCmd_VX},
    {"debug", "I:I", DebugCmd_I},
    {"def", "V:OO", DefCmd_OO},
    {"delete", "V:VII", DeleteCmd_VII},
    {"deps", "O:O", DepsCmd_O},
    {"emit", "O:V", EmitCmd_V},
    {"emitmods", "O:V", EmitModsCmd_V},
    {"except", "V:VV", ExceptCmd_VV},
    {"exceptmap", "C:VV", ExceptMapCmd_VV},
    {"first", "V:VI", FirstCmd_VI},
    {"get", "U:VX", GetCmd_VX},
    {"getcol", "C:VN", GetColCmd_VN},
    {"getinfo", "C:VVI", GetInfoCmd_VVI},
    {"group", "V:VnS", GroupCmd_VnS},
    {"grouped", "V:ViiS", GroupedCmd_ViiS},
    {"hashcol", "C:SO", HashColCmd_SO},
    {"hashfind", "I:VIViii", HashFindCmd_VIViii},
    {"hashview", "C:V", HashViewCmd_V},
    {"ijoin", "V:VV", IjoinCmd_VV},
    {"insert", "V:VIV", InsertCmd_VIV},
    {"intersect", "V:VV", IntersectCmd_VV},
    {"iota", "C:I", IotaCmd_I},
    {"isectmap", "C:VV", IsectMapCmd_VV},
    {"join", "V:VVS", JoinCmd_VVS},
    {"last", "V:VI", LastCmd_VI},
    {"load", "V:O", LoadCmd_O},
    {"loadmods", "V:OV", LoadModsCmd_OV},
    {"loop", "O:X", LoopCmd_X},
    {"max", "O:VN", MaxCmd_VN},
    {"mdef", "V:O", MdefCmd_O},
    {"mdesc", "V:S", MdescCmd_S},
    {"meta", "V:V", MetaCmd_V},
    {"min", "O:VN", MinCmd_VN},
    {"mutinfo", "O:V", MutInfoCmd_V},
    {"namecol", "V:V", NameColCmd_V},
    {"names", "C:V", NamesCmd_V},
    {"omitmap", "C:iI", OmitMapCmd_iI},
    {"onecol", "V:VN", OneColCmd_VN},
    {"pair", "V:VV", PairCmd_VV},
    {"product", "V:VV", ProductCmd_VV},
    {"ref", "O:OX", RefCmd_OX},
    {"refs", "I:O", RefsCmd_O},
    {"remap", "V:Vi", RemapCmd_Vi},
    {"remapsub", "V:ViII", RemapSubCmd_ViII},
    {"rename", "V:VO", RenameCmd_VO},
    {"repeat", "V:VI", RepeatCmd_VI},
    {"replace", "V:VIIV", ReplaceCmd_VIIV},
    {"resizecol", "C:iII", ResizeColCmd_iII},
    {"reverse", "V:V", ReverseCmd_V},
    {"rowcmp", "I:VIVI", RowCmpCmd_VIVI},
    {"roweq", "I:VIVI", RowEqCmd_VIVI},
    {"rowhash", "I:VI", RowHashCmd_VI},
    {"set", "V:MIX", SetCmd_MIX},
    {"size", "I:V", SizeCmd_V},
    {"slice", "V:VIII", SliceCmd_VIII},
    {"sort", "V:V", SortCmd_V},
    {"sortmap", "C:V", SortMapCmd_V},
    {"spread", "V:VI", SpreadCmd_VI},
    {"step", "V:VIIII", StepCmd_VIIII},
    {"strlookup", "I:Ss", StrLookupCmd_Ss},
    {"structdesc", "S:V", StructDescCmd_V},
    {"structure", "S:V", StructureCmd_V},
    {"sum", "O:VN", SumCmd_VN},
    {"tag", "V:VS", TagCmd_VS},
    {"take", "V:VI", TakeCmd_VI},
    {"to", "O:OO", ToCmd_OO},
    {"type", "O:O", TypeCmd_O},
    {"types", "C:V", TypesCmd_V},
    {"ungroup", "V:VN", UngroupCmd_VN},
    {"union", "V:VV", UnionCmd_VV},
    {"unionmap", "C:VV", UnionMapCmd_VV},
    {"unique", "V:V", UniqueCmd_V},
    {"uniquemap", "C:V", UniqueMapCmd_V},
    {"view", "O:X", ViewCmd_X},
    {"viewascol", "C:V", ViewAsColCmd_V},
    {"viewconv", "V:V", ViewConvCmd_V},
    {"width", "I:V", WidthCmd_V},
    {"write", "I:VO", WriteCmd_VO},
    {nullptr, nullptr, nullptr},
};
const CmdDispatch* const kSafeCommands = &f_commands[2];

// The item array and the usage message live in the dispatcher's frame; every
// signature of the table has at most this many argument letters (checked
// once by CheckCommandTable).
constexpr int kMaxArgs = 8;
// A usage word is at most 6 characters ("string"), plus "*" and a blank.
constexpr int kUsageWordRoom = 8;
constexpr int kUsageRoom = kMaxArgs * kUsageWordRoom + 1;

// The letter with its lowercase bit cleared, as usage and error words use it.
inline char UpperLetter(char letter) {
    return std::islower(static_cast<unsigned char>(letter)) ? static_cast<char>(letter & ~0x20) : letter;
}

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

void CheckCommandTable() {
    static bool checked = false;
    if (checked) return;
    for (const CmdDispatch* cmd = f_commands; cmd->name; ++cmd) {
        const char* sig = cmd->signature;
        if (std::strlen(sig) < 2 || sig[1] != ':' || std::strlen(sig + 2) > static_cast<size_t>(kMaxArgs)) {
            Tcl_Panic("quelm: signature \"%s\" of \"%s\" does not fit the dispatcher", sig, cmd->name);
        }
    }
    checked = true;
}

// Reports the usage of a subcommand from all its argument letters.
int WrongArgs(Tcl_Interp* interp, Tcl_Obj* const objv[], const char* letters) {
    char usage[kUsageRoom];
    char* at = usage;
    for (const char* p = letters; *p; ++p) {
        if (p != letters) *at++ = ' ';
        const char* word = UsageWord(UpperLetter(*p));
        size_t len = std::strlen(word);
        std::memcpy(at, word, len);
        at += len;
        if (std::islower(static_cast<unsigned char>(*p))) *at++ = '*';
    }
    *at = '\0';
    Tcl_WrongNumArgs(interp, 2, objv, usage);
    return TCL_ERROR;
}

// Records the command table for the handler (the `view` pipelines look
// operators up in it) and puts the previous one back afterwards, so that a
// nested call from an interpreter with another table does not leave its
// table to the outer call.
class CommandTableScope {
  public:
    explicit CommandTableScope(const CmdDispatch* table) {
        info_ = GetSharedState()->info;
        if (!info_) return;
        previous_ = info_->commandTable;
        info_->commandTable = table;
    }
    ~CommandTableScope() {
        if (info_ && info_ == GetSharedState()->info) info_->commandTable = previous_;
    }
    CommandTableScope(const CommandTableScope&) = delete;
    CommandTableScope& operator=(const CommandTableScope&) = delete;

  private:
    SharedInfo* info_ = nullptr;
    const CmdDispatch* previous_ = nullptr;
};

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
    if (!col.seq) return nullptr;
    if (col.seq->count < 0) return nullptr;
    HoldForEntry(col.seq);  // outlives whatever happens to word
    int n = col.seq->count;
    int32_t* positions;
    Sequence* vec = NewIntVec(n, &positions);
    for (int row = 0; row < n; ++row) {
        Item cell;
        cell.c = col;
        ItemType type = GetItem(row, &cell);
        Tcl_Obj* name = type == IT_Object ? cell.o : ItemAsObj(type, &cell);
        if (!name) return nullptr;
        Tcl_IncrRefCount(name);
        int pos = ColumnByName(meta, name);
        Tcl_DecrRefCount(name);
        if (pos < 0) return nullptr;
        positions[row] = pos;
    }
    return vec;
}

// Fallback lookup for a names column that is not a string vector.
int LinearNameLookup(const char* key, Column names, int rows) {
    for (int row = 0; row < rows; ++row) {
        Item cell;
        cell.c = names;
        if (GetItem(row, &cell) == IT_String && cell.s && std::strcmp(cell.s, key) == 0) return row;
    }
    return kColAbsent;
}

void ForgetInterpProc(ClientData, Tcl_Interp* interp) { ForgetInterp(interp); }

int InitPackage(Tcl_Interp* interp, const CmdDispatch* table) {
    CheckCommandTable();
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
    KeepPoolScope pool;  // first: everything below may make sequences
    InterpScope current(interp);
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
    const CmdDispatch* cmd = &table[index];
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
                if (Tcl_GetString(Tcl_GetObjResult(interp))[0] == '\0') {
                    Tcl_AppendResult(interp, cmd->name, ": invalid ", ErrorWord(UpperLetter(letters[k])),
                                     nullptr);
                }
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

    if (!cmd->handler) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s: not available yet", cmd->name));
        return TCL_ERROR;
    }
    ItemType type;
    {
        CommandTableScope tableScope(table);
        type = cmd->handler(args);
    }
    if (type == IT_Nil) return TCL_ERROR;
    Tcl_Obj* result = ItemAsObj(type, &args[0]);
    if (!result) return TCL_ERROR;
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

const CmdDispatch* CurrentCommandTable() {
    SharedInfo* info = GetSharedState()->info;
    return info ? info->commandTable : nullptr;
}

extern "C" {

int Quelm_Init(Tcl_Interp* interp) { return InitPackage(interp, f_commands); }

int Quelm_SafeInit(Tcl_Interp* interp) { return InitPackage(interp, kSafeCommands); }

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
    if (letter >= 'a' && letter <= 'z') {
        Column col = CoerceColumn(CharAsItemType(static_cast<char>(letter & ~0x20)), item->o);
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
        if (Tcl_GetIntFromObj(nullptr, word, &number) != TCL_OK) return kColNotNumber;
        if (number < 0) number += width;
        return number >= 0 && number < width ? number : kColOutOfRange;
    }
    if (width == 0) return kColAbsent;
    Column names = ViewCols(meta)[0];
    if (names.seq && names.seq->type == &ST_String) return StringLookup(text, names.seq, names.pos);
    return LinearNameLookup(text, names, width);
}

[[noreturn]] void FailedAssert(const char* expression, const char* file, int line) {
    Tcl_Panic("Failed assertion at %s, line %d: %s\n", file, line, expression);
}

}  // extern "C"
