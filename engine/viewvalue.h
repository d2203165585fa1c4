// viewvalue.h - what a view value keeps besides its view: its definition
// words, how deep its definition nests, and the values defined on it (its
// dependents).  For the code that evaluates definitions, invalidates them
// and lists their words (defs.cpp, access.cpp); the layout stays in
// values.cpp.
#pragma once

#include <tcl.h>

struct View;

// Gives obj the view form {view, the n words}.  The words get one reference
// each before obj's previous form is freed (it may be the list that holds
// them), and obj becomes a dependent of each word that is a view value.
void SetupViewObj(Tcl_Obj* obj, View* view, int n, Tcl_Obj* const* words);

// How deep the value that SetupViewObj would make of these words nests: the
// view's depth, or one more than that of its deepest view-valued word.
int DefinitionDepth(View* view, int n, Tcl_Obj* const* words);

// The definition words of a value that has the view form; the words of an
// engine-made view are made on this first request.  Returns their number.
int ViewObjWords(Tcl_Obj* obj, Tcl_Obj* const** words);

// True when a view value was made by the engine and its words, which
// rebuild the view ("data", "mdef" or a row count), are not made yet.
bool ViewObjWordsPending(Tcl_Obj* obj);

// The value defined on obj that was listed last, or none.  Invalidation
// takes dependents so, last first.
Tcl_Obj* LastDependent(Tcl_Obj* obj);
// Takes that last entry out of obj's list.
void DropLastDependent(Tcl_Obj* obj);
// The number of entries in obj's list, and entry k of it (none outside).
int DependentCount(Tcl_Obj* obj);
Tcl_Obj* DependentAt(Tcl_Obj* obj, int k);

// The free procedure of the view type; also used by invalidation.
void FreeViewIntRep(Tcl_Obj* obj);
