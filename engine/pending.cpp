// pending.cpp - the stand-ins for what other files will provide once they
// are written: mutable views and the change-set writer.  Each one answers
// as if the thing it stands for did not occur (no view is mutable, no view
// carries changes), and goes when its real definition lands: the two would
// not link together.
#include "colmark.h"
#include "view.h"

bool IsMutableView(View*) { return false; }

bool EmitChangeSetEntry(EmitInfo*, View*) { return false; }
