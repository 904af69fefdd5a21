// The pause between the steps of both bridge sequences.
#ifndef QUENNWICK_BRIDGE_STEP_PAUSE_H
#define QUENNWICK_BRIDGE_STEP_PAUSE_H

// One millisecond, not one second.
constexpr unsigned kStepPauseMs = 1;

#endif  // QUENNWICK_BRIDGE_STEP_PAUSE_H
