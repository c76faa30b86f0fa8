// A window that records what the system asks of it, as data: notices, draw calls, the button,
// the progress bar, the timer. Its message pump delivers timer ticks that are due on the clock
// and events posted by the test, so nested handlers run as they would in the real window.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/platform.h"

namespace mira {

struct RecordedNotice {
    std::string title, text;
    NoticeIcon icon;
    bool owned;
};

struct DrawOp {
    enum Kind { PictureFile, ResourcePicture, RestoreDamage, Text, IconCentred, Rect } kind;
    std::string what;  // path or text
    int id = 0;
    float x = 0, y = 0;
    int w = 0, h = 0;
    Rgb colour{0, 0, 0};
    float pointSize = 0;
};

class RecordingCanvas : public Canvas {
  public:
    void DrawPictureFile(const std::string& path, int x, int y, int w, int h) override;
    void DrawResourcePicture(int id, int x, int y, int w, int h) override;
    void RestoreDamage(int id) override;
    void DrawText(const std::string& utf8, float x, float y, Rgb colour, float pointSize) override;
    void DrawIconCentred() override;
    void FillRect(int x, int y, int w, int h, Rgb colour) override;
    std::vector<DrawOp> ops;
};

class RecordingWindow : public WindowPlatform {
  public:
    explicit RecordingWindow(Clock& clock) : clock_(clock) {}

    std::string ProgramPath() override { return programPath; }
    void SetTitle(const std::string& t) override { title = t; }
    void BringToForeground() override { ++foregroundCount; }
    void UpdateNow() override { ++updateNowCount; }
    void RedrawWholeWindow() override { ++redrawWholeCount; }
    bool IsMinimized() override { return minimized; }
    void StartTimer(int periodMs) override;
    void StopTimer() override { timerRunning = false; }
    bool TimerRunning() override { return timerRunning; }
    void PumpMessages() override;
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool owned) override;
    void ShowMainButton(bool visible) override { mainButtonVisible = visible; }
    void RedrawMainButton() override { ++mainButtonRedraws; }
    void ShowProgressBar(bool visible) override { progressVisible = visible; }
    void SetProgressPosition(int position) override { progressPosition = position; }
    Canvas& canvas() override { return canvasRec; }
    void OpenProgram(const std::string& path) override { openedPrograms.push_back(path); }
    void EndDialog() override { dialogEnded = true; }
    bool OpenStationPage() override {
        ++stationPagesOpened;
        return hasStation;
    }

    void ShowPageActions(const PageActions& a) override { pageActions = a; }
    std::string ChooseFirmwareFile() override { return chosenFirmwareFile; }
    bool CopyText(const std::string& text) override {
        copiedTexts.push_back(text);
        return hasClipboard;
    }
    // Answers from serverAnswers in turn, each problem recorded; cancels once they run out.
    bool AskServerAddress(const std::string& current, const std::string& problem,
                          std::string& address) override {
        serverQuestions.push_back({current, problem});
        if (serverAnswers.empty()) return false;
        address = serverAnswers.front();
        serverAnswers.pop_front();
        return true;
    }
    // Records the question; answers from yesNoAnswers in turn, then no (the default button).
    bool AskYesNo(const std::string& title, const std::string& question) override {
        yesNoQuestions.push_back({title, question});
        if (yesNoAnswers.empty()) return false;
        const bool yes = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return yes;
    }
    // Runs fn at the next pump, as a click or key press would.
    void Post(std::function<void()> fn) { posted.push_back(std::move(fn)); }

    std::function<void()> onTimer;   // what a tick calls (OnTimer)
    std::function<void()> onNotice;  // runs while a notice box is "open" (its event loop)

    std::string programPath = "/opt/mira/mira-updater";
    std::string title;
    bool minimized = false;
    bool timerRunning = false;
    int timerPeriod = 0;
    uint64_t nextTickMs = 0;
    int timerTicks = 0;
    int foregroundCount = 0, updateNowCount = 0, redrawWholeCount = 0, mainButtonRedraws = 0;
    int pumpCount = 0;
    bool mainButtonVisible = false;
    bool progressVisible = false;
    int progressPosition = 0;
    bool dialogEnded = false;
    bool hasStation = true;  // what OpenStationPage answers
    int stationPagesOpened = 0;
    std::vector<std::string> openedPrograms;
    std::vector<RecordedNotice> notices;
    std::deque<std::function<void()>> posted;
    RecordingCanvas canvasRec;
    PageActions pageActions;
    std::string chosenFirmwareFile;         // what the file dialog answers (empty: cancelled)
    std::vector<std::string> copiedTexts;   // what CopyText was given
    bool hasClipboard = true;               // what CopyText answers
    std::deque<std::string> serverAnswers;  // what the server question answers, in turn
    std::deque<bool> yesNoAnswers;          // what the yes/no questions answer, in turn
    std::vector<std::pair<std::string, std::string>> yesNoQuestions;   // (title, question)
    std::vector<std::pair<std::string, std::string>> serverQuestions;  // (current, problem)

  private:
    Clock& clock_;
    bool inTick_ = false;
};

}  // namespace mira
