#pragma once

// What hosts that were killed left behind, removed once at start: their bridge folders in the
// runtime folder and their temporary copies of the preferences file. Only leftovers of this
// user's ended processes go; what a running host (another profile's, or one handing over to
// this one) holds stays. One log line for each kind that was found.
namespace LeftoverSweep {

void removeLeftoversOfEndedHosts();

} // namespace LeftoverSweep
