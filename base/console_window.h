// The window seam without a window, for the commands that run in a terminal: notices are printed
// as "TITLE: text" lines (informational ones too: a terminal has no wizard presentation to keep
// quiet), the timer never ticks, the canvas draws nothing, the pump has nothing to dispatch.
#pragma once

#include <cstdio>
#include <string>

#include "base/platform.h"

namespace mira {

class NullCanvas : public Canvas {
  public:
    void DrawPictureFile(const std::string&, int, int, int, int) override {}
    void DrawResourcePicture(int, int, int, int, int) override {}
    void RestoreDamage(int) override {}
    void DrawText(const std::string&, float, float, Rgb, float) override {}
    void DrawIconCentred() override {}
    void FillRect(int, int, int, int, Rgb) override {}
};

class ConsoleWindow : public WindowPlatform {
  public:
    // Notices go to out (standard error unless told otherwise).
    explicit ConsoleWindow(std::string programPath = {}, std::FILE* out = stderr)
        : programPath_(std::move(programPath)), out_(out) {}

    std::string ProgramPath() override { return programPath_; }
    void SetTitle(const std::string&) override {}
    void BringToForeground() override {}
    void UpdateNow() override {}
    void RedrawWholeWindow() override {}
    bool IsMinimized() override { return false; }
    // Remembered, so callers that test the timer see what they asked for, but it never ticks.
    void StartTimer(int) override { timerRunning_ = true; }
    void StopTimer() override { timerRunning_ = false; }
    bool TimerRunning() override { return timerRunning_; }
    void PumpMessages() override {}
    // Prints "TITLE: text" (or the text alone when there is no title) and answers OK.
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool owned) override;
    bool MutesInformation() override { return false; }
    // Prints the question and what answers it without a window (--allow-older); answers no.
    bool AskYesNo(const std::string& title, const std::string& question) override;
    void ShowMainButton(bool) override {}
    void RedrawMainButton() override {}
    void ShowProgressBar(bool) override {}
    void SetProgressPosition(int) override {}
    Canvas& canvas() override { return canvas_; }
    void OpenProgram(const std::string&) override {}
    void EndDialog() override { ended_ = true; }

    bool ended() const { return ended_; }

  protected:
    // "TITLE: text" (or the text alone when there is no title) and a line end, flushed.
    static void PrintNotice(std::FILE* to, const std::string& title, const std::string& text);

  private:
    std::string programPath_;
    std::FILE* out_;
    NullCanvas canvas_;
    bool timerRunning_ = false;
    bool ended_ = false;
};

}  // namespace mira
