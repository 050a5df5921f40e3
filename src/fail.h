/* fail.h: the library's one way of reporting an error. */
#ifndef SORVANE_FAIL_H
#define SORVANE_FAIL_H

/* Prints the message (printf format, beginning "Error: " and ending in a
 * newline) on R's console through Rprintf, then throws the library's error
 * exception: an int of value 0. Nothing inside the library catches it; the
 * routine R calls turns it into an R error. */
[[noreturn]] void sorvane_fail(const char *fmt, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#endif
