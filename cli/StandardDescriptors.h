#pragma once

// The process's standard descriptors 0, 1 and 2 as it found them. A program
// started with one of them closed (`tarvel convert … >&-`) would otherwise
// give its number to the next file it opens: a report opened on 1 would
// receive the messages meant for standard output. As the standard tools
// do, each closed one is opened on the null device before anything else
// is opened, and the fact is kept, so that a read of standard input can
// say it was closed rather than find an empty list.
class StandardDescriptors
{
public:
    // Opens /dev/null on each of 0, 1 and 2 that is closed: 0 for reading,
    // 1 and 2 for writing. Called first thing in main(), before the
    // application object opens files of its own. Nothing happens on
    // Windows, whose standard handles are no numbers to take.
    static void openClosed();

    // Whether standard descriptor `fd` (0, 1 or 2) was closed when
    // openClosed() ran.
    static bool wasClosed(int fd);
};
