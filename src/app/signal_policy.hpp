#pragma once

namespace cloudthin {

// How the program meets signals, installed once at the start of main:
// - A signal that would end the process (interrupt, termination, hang-up, quit, CPU-time limit,
//   alarms, user and real-time signals) first discards the output being written, then ends the
//   process as the signal would have. Once the output is in place, it no longer ends the run:
//   the run finishes as it would have without it. A signal the program inherited as ignored (as
//   under nohup) stays ignored.
// - A file size limit (SIGXFSZ) and a pipe without reader (SIGPIPE) are ignored, so that the
//   write fails and the run ends with one line naming the output, as on a full disk.
void install_signal_policy();

// What the handler does before ending the process, apart so that tests can call it: discards
// the output being written and returns true when the signal must end the process, or returns
// false when the output is in place already (or got there while the signal came) and the run is
// to finish. Async-signal-safe.
bool discard_output_for_ending_signal() noexcept;

} // namespace cloudthin
