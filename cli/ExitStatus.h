#pragma once

// The exit statuses of the command line. SomeFailed: a document was not
// converted. The last four are a shell's for a death by SIGHUP, SIGINT,
// SIGPIPE and SIGTERM, which the command turns into an orderly stop.
namespace ExitStatus {
enum Value : int {
    AllConverted = 0,
    SomeFailed = 1,
    UsageError = 2,
    Hangup = 129,
    Interrupted = 130,
    OutputClosed = 141,
    Terminated = 143
};
} // namespace ExitStatus
