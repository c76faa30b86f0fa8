// The welcome page's small actions on Windows: push buttons left of the page's picture, the
// firmware file dialog (GetOpenFileNameW) and the question for the server's address (a small
// modal dialog built in memory).
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <array>
#include <string>

#include "base/platform.h"

namespace mira {

class WizardEvents;

inline constexpr int kFirstPageActionId = 1100;  // one id per PageAction, in its order

class WinPageActions {
  public:
    // Creates the buttons, hidden, as children of parent in font.
    void Create(HWND parent, HINSTANCE instance, HFONT font);
    // Lays the buttons out for scale (the screen's DPI over 96), in font.
    void Place(float scale, HFONT font);
    // Shows the actions, each in its place (moved: placed again even when the same show).
    void Show(const PageActions& actions, bool moved = false);
    // A button's click: true when id is one of the actions (then events' OnPageAction has run,
    // when there are events).
    bool OnCommand(int id, WizardEvents* events);
    HWND button(PageAction a) const { return buttons_[static_cast<size_t>(a)]; }

  private:
    std::array<HWND, kPageActionCount> buttons_{};
    float scale_ = 1.0f;
    PageActions shown_;
};

// The file dialog for an Intel HEX file: its absolute path in UTF-8, or empty when cancelled.
// The current folder (the working folder) is left as it was.
std::string ChooseFirmwareFileDialog(HWND owner);

// Asks for the server's address in a modal dialog; false when cancelled.
bool AskServerAddressDialog(HWND owner, HINSTANCE instance, const std::string& current,
                            const std::string& problem, std::string& address);

}  // namespace mira
