#include "base/console_window.h"

namespace mira {

int ConsoleWindow::MessageBox(const std::string& title, const std::string& text, NoticeIcon, bool) {
    if (title.empty())
        std::fprintf(out_, "%s\n", text.c_str());
    else
        std::fprintf(out_, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(out_);
    return 1;
}

}  // namespace mira
