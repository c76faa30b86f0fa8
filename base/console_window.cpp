#include "base/console_window.h"

#include "base/shown_text.h"

namespace mira {

void ConsoleWindow::PrintNotice(std::FILE* to, const std::string& title, const std::string& text) {
    // A notice may quote a server or a file: a terminal is shown its controls, never told them.
    const std::string shown = ShowControls(text);
    if (title.empty())
        std::fprintf(to, "%s\n", shown.c_str());
    else
        std::fprintf(to, "%s: %s\n", ShowControls(title).c_str(), shown.c_str());
    std::fflush(to);
}

int ConsoleWindow::MessageBox(const std::string& title, const std::string& text, NoticeIcon, bool) {
    PrintNotice(out_, title, text);
    return 1;
}

bool ConsoleWindow::AskYesNo(const std::string& title, const std::string& question) {
    PrintNotice(out_, title,
                question +
                    " No one can answer here, so the answer is no: start with "
                    "--allow-older to say yes.");
    return false;
}

}  // namespace mira
