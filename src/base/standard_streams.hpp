// Keeps the three standard descriptors taken for the whole run.
#pragma once

namespace gridmorph {

// A standard descriptor that the caller left closed is filled with a
// read-only placeholder, so that no file the run opens later can take its
// number (cube text must never land in the coord file), and a write to a
// closed standard output fails as a write error instead of vanishing.
void guard_standard_streams();

}  // namespace gridmorph
