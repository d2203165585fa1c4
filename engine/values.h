// values.h - views and columns as Tcl values: the object types "view" and
// "column", the conversions between Tcl values and items, coercion of a
// column of Tcl values to a typed column, and structure lists.
//
// A view value holds its View and the words that define it; a column value
// holds {seq, pos} with one reference to seq.  What a view value keeps
// besides its view (its words, the values defined on it) is for the code
// that evaluates, invalidates and lists definitions only: viewvalue.h.
#pragma once

#include <tcl.h>

#include "buffer.h"
#include "sequence.h"

struct View;

extern "C" {
extern const Tcl_ObjType f_viewObjType;
extern const Tcl_ObjType f_colObjType;

int ObjToItem(int type, Item* item);
Tcl_Obj* ItemAsObj(int type, Item* item);
View* ObjAsView(Tcl_Obj* obj);
Column ObjAsColumn(Tcl_Obj* obj);
Tcl_Obj* ViewAsObj(View* view);
Tcl_Obj* ColumnAsObj(Sequence* seq, int pos);
Column CoerceColumn(int type, Tcl_Obj* obj);
Column CoerceCmd(Tcl_Obj* obj, const char* letters);
View* ObjAsMetaView(Tcl_Obj* obj);
Tcl_Obj* BufferAsTclList(Buffer* buf);
}

extern const SeqType ST_ListObj;

// Integers as words and cells give them: Tcl's integer syntax, and a value
// outside the type's signed range fails with Tcl's "integer value too large
// to represent" instead of wrapping (Tcl's own 32-bit reading takes up to
// 2^32-1 and its 64-bit reading up to 2^64-1).  With no interpreter the
// failure leaves no message.
bool ReadInt32(Tcl_Interp* interp, Tcl_Obj* obj, int32_t* value);
bool ReadInt64(Tcl_Interp* interp, Tcl_Obj* obj, int64_t* value);

Tcl_Obj* MetaViewAsObj(View* meta);

// The Tcl values that a column's string form makes besides its own rows:
// for a column of views, the values of the lists in their string forms, at
// every level; kListTooLong when one of those lists would be longer than a
// Tcl list.  Every subview is read.
constexpr int64_t kListTooLong = INT64_MAX;
int64_t NestedStringElems(Column col);

// The view of a value that has the view form (none for a reference whose
// variable gave no view).
inline View* ViewObjView(Tcl_Obj* obj) {
    return static_cast<View*>(obj->internalRep.twoPtrValue.ptr1);
}

// Holds one reference to a Tcl value for the length of a scope.
class ObjRef {
  public:
    explicit ObjRef(Tcl_Obj* obj = nullptr) : obj_(obj) {
        if (obj_) Tcl_IncrRefCount(obj_);
    }
    ~ObjRef() {
        if (obj_) Tcl_DecrRefCount(obj_);
    }
    ObjRef(const ObjRef&) = delete;
    ObjRef& operator=(const ObjRef&) = delete;
    Tcl_Obj* get() const { return obj_; }

  private:
    Tcl_Obj* obj_;
};
