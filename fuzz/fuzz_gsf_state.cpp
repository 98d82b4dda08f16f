// Linked into every target on the GSF library (or the GSF-aware core): after
// a call that ended the program, the library forgets what of its
// process-wide state that call allocated, before the guard releases it.
#include "GSFInternal.h"
#include "kolv_fuzz.h"

namespace {

[[maybe_unused]] const bool kForgets = (KOLV_FuzzForgetOnEnd(GSFForgetReleasedState), true);

}  // namespace
