/* export.h: the mark of what the library exports. */
#ifndef SORVANE_EXPORT_H
#define SORVANE_EXPORT_H

#include <R_ext/Visibility.h>

/* The package is built with hidden visibility, so that only the names marked
 * with this appear in the library's dynamic symbol table. */
#define SORVANE_EXPORT attribute_visible

#endif
