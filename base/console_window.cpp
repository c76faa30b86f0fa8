#include "base/console_window.h"

namespace mira {

void ConsoleWindow::PrintNotice(std::FILE* to, const std::string& title, const std::string& text) {
    if (title.empty())
        std::fprintf(to, "%s\n", text.c_str());
    else
        std::fprintf(to, "%s: %s\n", title.c_str(), text.c_str());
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
