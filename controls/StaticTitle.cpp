/*
 * Routes WM_PAINT to a handler that validates without drawing.
 */
#include "controls/StaticTitle.h"

BEGIN_MESSAGE_MAP(CStaticTitle, CStatic)
    ON_WM_PAINT()
END_MESSAGE_MAP()
