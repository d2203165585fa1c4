// rechan.h - the static package "rechan": channels whose reads, writes,
// seeks and close are carried out by a Tcl command prefix.
#pragma once

#include <tcl.h>

extern "C" {
int Rechan_Init(Tcl_Interp* interp);
}
