/* tcl-purify-exit.c - part of the sanitizer build only, linked with
 * -Wl,--wrap=Tcl_Exit: LeakSanitizer looks for leaks when Tcl_Exit is
 * entered, before Tcl's own finalisation.
 *
 * A Tcl built with PURIFY finalises itself fully in Tcl_Exit: it deletes the
 * main interpreter and frees its per-thread data even while a script is
 * still in the middle of the exit command.  Whatever that evaluation held
 * (the words of `exit` and of the commands around it, a result being built)
 * is then lost on the way out and would show as leaks, different ones from
 * run to run.  Checked before that, a leak is a block that nothing in the
 * running program refers to any more: a Tcl_Obj whose reference count is
 * never brought down, memory forgotten by its last owner.  The finalisation
 * still runs afterwards, under AddressSanitizer.  Standard output is flushed
 * first, so that what a test printed precedes a leak report.
 *
 * With ZORVIK_LSAN_AFTER_FINALIZE set (and not 0), the check is left to the
 * end of the process instead, after the finalisation: it then also shows
 * what is never given back when Tcl tears down, among the exit artefacts
 * described above. */
#include <sanitizer/lsan_interface.h>
#include <stdlib.h>
#include <string.h>
#include <tcl.h>

void __real_Tcl_Exit(int status) __attribute__((noreturn));
void __wrap_Tcl_Exit(int status) __attribute__((noreturn));

void __wrap_Tcl_Exit(int status) {
    const char* late = getenv("ZORVIK_LSAN_AFTER_FINALIZE");
    if (!late || !*late || strcmp(late, "0") == 0) {
        Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT);
        if (out) Tcl_Flush(out);
        __lsan_do_leak_check();  /* exits when it finds a leak; later checks do nothing */
    }
    __real_Tcl_Exit(status);
}
