// The window layer in one include.
#pragma once

#include "afx/AfxCollections.h"
#include "afx/AfxControls.h"
#include "afx/AfxDialog.h"
#include "afx/AfxGdi.h"
#include "afx/AfxGeometry.h"
#include "afx/AfxPlacement.h"
#include "afx/AfxString.h"
#include "afx/AfxWnd.h"
