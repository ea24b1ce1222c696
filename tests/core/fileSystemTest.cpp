#include "tests/core/qStringPrinter.h"
#include "tests/support/testSupport.h"
