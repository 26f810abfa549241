#pragma once
// The start-up reminder check: the body of the reminder thread, which the window shell's
// set-up step starts once per process.

#include <memory>

#include "state/app_state.hpp"

namespace bw {

// Once at start-up: with reminders off, removes any pending scan reminders; with reminders on
// and permission granted, and no scan reminder pending, re-establishes the schedule (a stored
// time still ahead restarts one interval from now and is saved). Every failure, refusal or
// missing answer ends it silently. Blocks for up to a few waits of 10 seconds; run it on a
// thread of its own, e.g. std::thread(reminder_check, state).detach().
void reminder_check(std::shared_ptr<AppState> state);

}  // namespace bw
