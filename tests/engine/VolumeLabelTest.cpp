#include "DiskEngineTestSupport.h"
