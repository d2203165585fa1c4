// main.cpp - the zorvik executable: Tcl's shell main with the application
// initialisation of qojInit.cpp and a new interpreter.  The shell main ends
// the process itself.
#include <tcl.h>

#include "commandLine.h"
#include "qojInit.h"

int main(int argc, char** argv) {
    ZorVik_NoteStandardDescriptors();
    NoteCommandLine(argc, argv);
    Tcl_MainEx(argc, argv, ZorVik_AppInit, Tcl_CreateInterp());
    return 0;
}
