// rechan.cpp - the `rechan` command: a Tcl channel driven by a script.
//
//   rechan command mode
//
// makes a channel whose input, output, seek and close each call the command
// prefix with a verb, the channel name and the verb's arguments:
//
//   {*}command read  NAME count          -> at most count bytes; "" is EOF
//   {*}command write NAME bytes          -> number of bytes taken, 0..len
//   {*}command seek  NAME offset origin  -> the new position
//   {*}command close NAME                -> ignored
//
// Every call runs at global level in the interpreter that made the channel,
// and that interpreter's result and error state are put back afterwards, so
// channel traffic never disturbs the code that uses the channel.  Any failure
// of the prefix, or a result out of range, reads as EBADF.
//
// Readiness is polled: a watched channel gets a 5 ms timer that reports the
// watched events (readable until the prefix reported EOF, writable always).
//
// A channel still open at exit gets its close call while its interpreter is
// still there: when Tcl finalises fully on exit, it deletes the main
// interpreter before it closes the channels left open.
#include "rechan.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "sequence.h"

namespace {

// One per channel.  Made by RechanCmd, owned by the channel from then on and
// freed only by RcClose.
struct RechanRecord {
    Tcl_Channel chan;           // the channel made for this record
    int validMask;              // TCL_READABLE and/or TCL_WRITABLE, from the call
    int watchMask;              // events to report at the next timer tick
    Tcl_Interp* interp;         // where every call of the prefix runs; none
                                // once that interpreter has been deleted
    Tcl_Obj* prefix;            // the command prefix as given, one reference
    Tcl_Obj* seekWord;          // "seek", "read", "write": one reference each
    Tcl_Obj* readWord;
    Tcl_Obj* writeWord;
    Tcl_Obj* name;              // the channel's name, one reference
    Tcl_TimerToken timer;       // pending readiness timer, or none
    bool closeCalled;           // the prefix has had its close call (at exit)
    RechanRecord* prev;         // the thread's open channels, newest first
    RechanRecord* next;
};

// The channels of this thread that are open, for the exit handler.
thread_local RechanRecord* t_openChannels = nullptr;
thread_local bool t_exitHandlerSet = false;

constexpr int kWatchDelayMs = 5;

TCL_DECLARE_MUTEX(rechanMutex)
int rechanCounter = 0;  // names channels rechan1, rechan2, ...; guarded

// Runs {*}prefix verb name ?extra...? at global level in the record's
// interpreter and restores that interpreter's state afterwards.  On success
// returns the call's result with one reference that the caller drops; on
// failure returns none.  `extra` objects are borrowed.
Tcl_Obj* CallPrefix(RechanRecord* rec, Tcl_Obj* verb, Tcl_Obj* const extra[], int extraCount) {
    Tcl_Interp* interp = rec->interp;
    if (!interp || Tcl_InterpDeleted(interp)) return nullptr;

    Tcl_Obj* cmd = Tcl_DuplicateObj(rec->prefix);
    Tcl_IncrRefCount(cmd);
    Tcl_ListObjAppendElement(nullptr, cmd, verb);
    Tcl_ListObjAppendElement(nullptr, cmd, rec->name);
    for (int i = 0; i < extraCount; ++i) Tcl_ListObjAppendElement(nullptr, cmd, extra[i]);

    Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
    Tcl_Obj* result = nullptr;
    if (Tcl_EvalObjEx(interp, cmd, TCL_EVAL_DIRECT | TCL_EVAL_GLOBAL) == TCL_OK) {
        result = Tcl_GetObjResult(interp);
        Tcl_IncrRefCount(result);  // dropped by the caller
    }
    Tcl_RestoreInterpState(interp, saved);
    Tcl_DecrRefCount(cmd);
    return result;
}

// A result that is an integer in [low, high], else -1.
Tcl_WideInt ResultInRange(Tcl_Obj* result, Tcl_WideInt low, Tcl_WideInt high) {
    Tcl_WideInt value;
    if (!result || Tcl_GetWideIntFromObj(nullptr, result, &value) != TCL_OK) return -1;
    return value < low || value > high ? -1 : value;
}

// The record's interpreter is being deleted: its channels may outlive it
// (a channel shared with another interpreter), so forget it.
void RcInterpDeleted(ClientData clientData, Tcl_Interp*) {
    static_cast<RechanRecord*>(clientData)->interp = nullptr;
}

void RcTimerProc(ClientData clientData) {
    auto* rec = static_cast<RechanRecord*>(clientData);
    rec->timer = nullptr;  // this tick has fired: nothing left to delete
    Tcl_NotifyChannel(rec->chan, rec->watchMask);
}

// Gives the prefix its close call, once.
void CallClose(RechanRecord* rec) {
    if (rec->closeCalled) return;
    rec->closeCalled = true;
    Tcl_Obj* closeWord = Tcl_NewStringObj("close", -1);
    Tcl_IncrRefCount(closeWord);
    Tcl_Obj* result = CallPrefix(rec, closeWord, nullptr, 0);
    if (result) Tcl_DecrRefCount(result);  // close never fails
    Tcl_DecrRefCount(closeWord);
}

// At exit, before Tcl deletes interpreters: every channel of the exiting
// thread still open writes out what it buffered and gets its close call;
// Tcl closes the channels themselves later.  Registered after the shell's
// own exit handlers, so it runs before them.
void RcExitHandler(ClientData) {
    for (RechanRecord* rec = t_openChannels; rec; rec = rec->next) {
        if (rec->interp && !Tcl_InterpDeleted(rec->interp)) Tcl_Flush(rec->chan);
        CallClose(rec);
    }
}

int RcClose(ClientData instanceData, Tcl_Interp*) {
    auto* rec = static_cast<RechanRecord*>(instanceData);
    CallClose(rec);
    if (rec->prev) {
        rec->prev->next = rec->next;
    } else {
        t_openChannels = rec->next;
    }
    if (rec->next) rec->next->prev = rec->prev;

    if (rec->timer) Tcl_DeleteTimerHandler(rec->timer);
    Tcl_DecrRefCount(rec->prefix);
    Tcl_DecrRefCount(rec->seekWord);
    Tcl_DecrRefCount(rec->readWord);
    Tcl_DecrRefCount(rec->writeWord);
    Tcl_DecrRefCount(rec->name);
    if (rec->interp) Tcl_DontCallWhenDeleted(rec->interp, RcInterpDeleted, rec);
    FreeBlock(rec);
    return 0;
}

int RcInput(ClientData instanceData, char* buf, int toRead, int* errorCodePtr) {
    auto* rec = static_cast<RechanRecord*>(instanceData);
    *errorCodePtr = EBADF;
    if (!(rec->validMask & TCL_READABLE)) return -1;

    Tcl_Obj* count = Tcl_NewIntObj(toRead);
    Tcl_IncrRefCount(count);
    Tcl_Obj* result = CallPrefix(rec, rec->readWord, &count, 1);
    Tcl_DecrRefCount(count);
    if (!result) return -1;

    int length = 0;
    unsigned char* bytes = Tcl_GetByteArrayFromObj(result, &length);
    int got = -1;
    if (length <= toRead) {
        if (length == 0) rec->watchMask &= ~TCL_READABLE;  // end of file
        else memcpy(buf, bytes, static_cast<size_t>(length));
        got = length;
        *errorCodePtr = 0;
    }
    Tcl_DecrRefCount(result);
    return got;
}

int RcOutput(ClientData instanceData, const char* buf, int toWrite, int* errorCodePtr) {
    auto* rec = static_cast<RechanRecord*>(instanceData);
    *errorCodePtr = EBADF;
    if (!(rec->validMask & TCL_WRITABLE)) return -1;

    Tcl_Obj* data = Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(buf), toWrite);
    Tcl_IncrRefCount(data);
    Tcl_Obj* result = CallPrefix(rec, rec->writeWord, &data, 1);
    Tcl_DecrRefCount(data);
    Tcl_WideInt taken = ResultInRange(result, 0, toWrite);
    if (result) Tcl_DecrRefCount(result);
    if (taken < 0) return -1;
    rec->watchMask = rec->validMask;
    *errorCodePtr = 0;
    return static_cast<int>(taken);
}

int RcSeek(ClientData instanceData, long offset, int mode, int* errorCodePtr) {
    auto* rec = static_cast<RechanRecord*>(instanceData);
    Tcl_Obj* args[2] = {Tcl_NewWideIntObj(offset), Tcl_NewIntObj(mode)};
    Tcl_IncrRefCount(args[0]);
    Tcl_IncrRefCount(args[1]);
    Tcl_Obj* result = CallPrefix(rec, rec->seekWord, args, 2);
    Tcl_DecrRefCount(args[0]);
    Tcl_DecrRefCount(args[1]);

    Tcl_WideInt position = -1;
    if (result) {
        if (Tcl_GetWideIntFromObj(nullptr, result, &position) == TCL_OK) {
            rec->watchMask = rec->validMask;
        } else {
            position = -1;
        }
        Tcl_DecrRefCount(result);
    }
    // The plain seek procedure returns a long: positions beyond it read as
    // a failure rather than wrapping.
    if (position < 0 || position > static_cast<Tcl_WideInt>(LONG_MAX)) {
        *errorCodePtr = EBADF;
        return -1;
    }
    return static_cast<long>(position);
}

void RcWatchChannel(ClientData instanceData, int mask) {
    auto* rec = static_cast<RechanRecord*>(instanceData);
    if (mask) {
        rec->watchMask = mask & rec->validMask;
        if (rec->watchMask && !rec->timer) {
            rec->timer = Tcl_CreateTimerHandler(kWatchDelayMs, RcTimerProc, rec);
        }
    } else if (rec->timer) {
        Tcl_DeleteTimerHandler(rec->timer);
        rec->timer = nullptr;
    }
}

int RcGetFile(ClientData, int, ClientData*) {
    return TCL_ERROR;  // no operating-system handle behind the channel
}

// The version slot is empty: Tcl reads the type as its oldest form, in
// which that slot is the (absent) blocking-mode procedure.
Tcl_ChannelType reChannelType = {
    "rechan",                     // typeName
    nullptr,                      // version (oldest form: no block mode proc)
    RcClose,                      // closeProc
    RcInput,                      // inputProc
    RcOutput,                     // outputProc
    RcSeek,                       // seekProc
    nullptr,                      // setOptionProc
    nullptr,                      // getOptionProc
    RcWatchChannel,               // watchProc
    RcGetFile,                    // getHandleProc
    nullptr,                      // close2Proc
    nullptr,                      // blockModeProc
    nullptr,                      // flushProc
    nullptr,                      // handlerProc
    nullptr,                      // wideSeekProc
    nullptr,                      // threadActionProc
    nullptr,                      // truncateProc
};

// rechan command mode
int RechanCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "command mode");
        return TCL_ERROR;
    }
    int words;
    int mode;
    if (Tcl_ListObjLength(interp, objv[1], &words) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &mode) != TCL_OK) {
        return TCL_ERROR;
    }
    // The mode becomes the channel's flags word, so only the two access
    // bits may be given: other bits would set Tcl's internal channel state.
    if (mode != TCL_READABLE && mode != TCL_WRITABLE && mode != (TCL_READABLE | TCL_WRITABLE)) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf(
            "bad mode \"%d\": must be 2 (readable), 4 (writable) or 6 (both)", mode));
        Tcl_SetErrorCode(interp, "RECHAN", "MODE", nullptr);
        return TCL_ERROR;
    }

    char name[32];
    Tcl_MutexLock(&rechanMutex);
    snprintf(name, sizeof name, "rechan%d", ++rechanCounter);
    Tcl_MutexUnlock(&rechanMutex);

    auto* rec = static_cast<RechanRecord*>(AllocZeroed(sizeof(RechanRecord)));
    rec->validMask = mode;
    rec->watchMask = 0;
    rec->interp = interp;
    Tcl_CallWhenDeleted(interp, RcInterpDeleted, rec);  // undone by RcClose
    rec->prefix = objv[1];
    Tcl_IncrRefCount(rec->prefix);
    rec->seekWord = Tcl_NewStringObj("seek", -1);
    Tcl_IncrRefCount(rec->seekWord);
    rec->readWord = Tcl_NewStringObj("read", -1);
    Tcl_IncrRefCount(rec->readWord);
    rec->writeWord = Tcl_NewStringObj("write", -1);
    Tcl_IncrRefCount(rec->writeWord);
    rec->name = Tcl_NewStringObj(name, -1);
    Tcl_IncrRefCount(rec->name);
    rec->timer = nullptr;

    rec->next = t_openChannels;
    if (rec->next) rec->next->prev = rec;
    t_openChannels = rec;
    if (!t_exitHandlerSet) {
        t_exitHandlerSet = true;
        Tcl_CreateExitHandler(RcExitHandler, nullptr);
    }

    rec->chan = Tcl_CreateChannel(&reChannelType, name, rec, mode);
    Tcl_RegisterChannel(interp, rec->chan);
    Tcl_SetChannelOption(interp, rec->chan, "-buffering", "none");
    Tcl_SetChannelOption(interp, rec->chan, "-blocking", "0");
    Tcl_SetObjResult(interp, Tcl_NewStringObj(name, -1));
    return TCL_OK;
}

}  // namespace

extern "C" int Rechan_Init(Tcl_Interp* interp) {
    if (!Tcl_PkgRequireEx(interp, "Tcl", "8.4-", 0, nullptr)) return TCL_ERROR;
    Tcl_CreateObjCommand(interp, "rechan", RechanCmd, nullptr, nullptr);
    return Tcl_PkgProvideEx(interp, "rechan", "1.0", nullptr);
}
