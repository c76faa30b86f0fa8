// The console of a GUI program on Windows.
#pragma once

namespace mira {

// A GUI program starts without a console: when started from one (cmd, PowerShell), standard
// output and error are attached to it, so --help, --command and --inspect print where the user
// typed them. Text is UTF-8 throughout: a stream redirected to a file or a pipe gets the UTF-8
// bytes; a stream that is a console is shown through WriteConsoleW (UTF-16), whatever the
// console's code page, until the program ends.
void AttachParentConsole();

// Hands on to the console what it still holds and ends the relay: at exit, and before a program
// that ends without running its exit handlers (a stop request).
void EndConsoleRelay();

}  // namespace mira
