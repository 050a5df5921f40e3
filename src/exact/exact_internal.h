/* exact_internal.h: everything the files of src/exact share, and nothing
 * outside src/exact: the number types, the methods and the router's
 * thresholds. */
#ifndef SORVANE_EXACT_INTERNAL_H
#define SORVANE_EXACT_INTERNAL_H

#include "number_types.h"
#include "router_thresholds.h"
#include "methods.h"

#endif
