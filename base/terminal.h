// Whether a stream shows on a terminal (a console on Windows), for output that redraws itself
// there and prints plain lines to a file or a pipe.
#pragma once

#include <cstdio>

namespace mira {

bool IsTerminal(std::FILE* stream);

// For a platform whose console streams are not what the C library takes for a terminal (on
// Windows they write through a pipe to the console): answers IsTerminal from then on. Null: the C
// library's answer.
void SetTerminalTest(bool (*test)(std::FILE* stream));

}  // namespace mira
