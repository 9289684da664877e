// The writer of the licences page registered through setNoticesWriter.
#pragma once

#include "ui/ui.h"

namespace fv {

// The registered writer (empty when none was set). Window thread only.
NoticesWriter noticesWriter();

}  // namespace fv
