// values.h - views and columns as Tcl values: the object types "view" and
// "column", the conversions between Tcl values and items, coercion of a
// column of Tcl values to a typed column, and structure lists.
//
// A view value holds its View (one reference; none only for a reference
// whose variable gives no view) and its origin sequence (one reference),
// which keeps the definition words and the list of values defined on this
// one.  A column value holds {seq, pos} with one reference to seq.
#pragma once

#include <tcl.h>

#include "buffer.h"
#include "sequence.h"

using View = Sequence;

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
Tcl_Obj* IncObjRef(Tcl_Obj* obj);
}

// The most elements a Tcl list can hold (Tcl 8.6, 64-bit host).  Tcl panics
// when asked for a longer one, so callers that might make one test first.
constexpr int kMaxListElems = 536870909;

extern const SeqType ST_Origin;
extern const SeqType ST_ListObj;

Tcl_Obj* MetaViewAsObj(View* meta);
void SetupViewObj(Tcl_Obj* obj, View* view, int n, Tcl_Obj* const* words);
void AddDependency(Sequence* origin, Tcl_Obj* obj);
void RemoveDependency(Sequence* origin, Tcl_Obj* obj);

// Internal form of a view value.
inline View* ViewObjView(Tcl_Obj* obj) {
    return static_cast<View*>(obj->internalRep.twoPtrValue.ptr1);
}
inline Sequence* ViewObjOrigin(Tcl_Obj* obj) {
    return static_cast<Sequence*>(obj->internalRep.twoPtrValue.ptr2);
}
// Definition words and dependents of an origin sequence.
inline Tcl_Obj** OriginWords(Sequence* origin) {
    return static_cast<Tcl_Obj**>(SeqExtra(origin));
}
inline int OriginDependentCount(Sequence* origin) { return static_cast<int>(origin->data[2].i); }
inline Tcl_Obj** OriginDependents(Sequence* origin) {
    return static_cast<Tcl_Obj**>(origin->data[3].p);
}

// The free procedure of the view type; also used by invalidation.
void FreeViewIntRep(Tcl_Obj* obj);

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
