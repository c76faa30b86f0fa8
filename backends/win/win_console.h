// The console of a GUI program on Windows.
#pragma once

namespace mira {

// A GUI program starts without a console: when started from one (cmd, PowerShell), standard
// output and error are attached to it, so --help, --command and --inspect print where the user
// typed them. Streams that were redirected to a file or a pipe are left as they are. Text is
// UTF-8 throughout: a console's output code page is UTF-8 while the program runs.
void AttachParentConsole();

}  // namespace mira
