// Stand-ins for the rasterizer, font, charpath-show and pdfmark entry points that the built parts call, until those subsystems exist.
#include "interp/standins.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/engine.h"
#include "interp/exec.h"
#include "interp/fatalids.h"
#include "interp/graphics/cie.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/fillsink.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gopsets.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/halftone.h"
#include "interp/graphics/screens.h"
#include "interp/graphics/transfer.h"
#include "interp/memory/heaps.h"
#include "interp/packages.h"
#include "interp/paths/pagedtables.h"
#include "interp/paths/painting.h"
#include "interp/paths/pathops.h"
#include "interp/paths/regions.h"
#include "interp/paths/strokeparams.h"
#include "interp/stacks.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

// --- paths -------------------------------------------------------------------------------------------




