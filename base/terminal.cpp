/*
 * Asks an installed test first, else isatty; the atomic pointer lets threads ask while it is being
 * set.
 */
#include "base/terminal.h"

#include <unistd.h>

#include <atomic>

namespace mira {
namespace {

std::atomic<bool (*)(std::FILE*)> terminalTest{nullptr};

}  // namespace

bool IsTerminal(std::FILE* stream) {
    if (bool (*test)(std::FILE*) = terminalTest.load()) return test(stream);
    return isatty(fileno(stream)) == 1;
}

void SetTerminalTest(bool (*test)(std::FILE*)) {
    terminalTest = test;
}

}  // namespace mira
