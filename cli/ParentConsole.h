#pragma once

// On Windows the program is built for the window, so it starts without a
// console. Run for the command line from a console (as tarvel.exe rather
// than its console twin tarvel.com), it writes its messages to that console
// instead of losing them. Streams the caller redirected are kept. The
// logger's records reach a console as characters, as the messages do (see
// StandardStream). Does nothing elsewhere.
void attachParentConsole();
