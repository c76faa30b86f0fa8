// The main dialog in Qt 6 Widgets: the window half of the window seam.
#pragma once

#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

#include "backends/qt_canvas.h"
#include "base/platform.h"
#include "station/station_host.h"

namespace mira {

class WizardEvents;

// The wizard's one visible button: its normal or pressed picture and the caption of the state.
class WizardButton : public QPushButton {
  public:
    explicit WizardButton(QWidget* parent);
    WizardEvents* events = nullptr;        // asked for the caption
    std::function<const char*()> caption;  // when set, asked instead
    // When set, asked first with each key press: true when it took the key.
    std::function<bool(QKeyEvent*)> keyFilter;

  protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A small page action: Enter presses it as Space does.
class ActionButton : public QPushButton {
  public:
    ActionButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class MainDialog : public QDialog, public WindowPlatform, private StationWindow {
  public:
    MainDialog();

    std::string ProgramPath() override;
    void SetTitle(const std::string& title) override;
    void BringToForeground() override;
    void UpdateNow() override;
    void RedrawWholeWindow() override;
    bool IsMinimized() override;
    void StartTimer(int periodMs) override;
    void StopTimer() override;
    bool TimerRunning() override;
    void PumpMessages() override;
    int MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                   bool owned) override;
    void ShowMainButton(bool visible) override;
    void RedrawMainButton() override;
    void ShowProgressBar(bool visible) override;
    void SetProgressPosition(int position) override;
    void ShowPageActions(const PageActions& actions) override;
    std::string ChooseFirmwareFile() override;
    bool CopyText(const std::string& text) override;
    bool AskServerAddress(const std::string& current, const std::string& problem,
                          std::string& address) override;
    bool AskYesNo(const std::string& title, const std::string& question) override;
    Canvas& canvas() override { return canvas_; }
    void OpenProgram(const std::string& path) override;
    void EndDialog() override;
    bool OpenStationPage() override;

    // The path the program was started by (default: the file the system runs), and the options
    // OpenProgram starts the new instance with.
    void SetProgramPath(const std::string& path) { programPath_ = path; }
    void SetRestartArguments(const QStringList& args) { restartArgs_ = args; }
    // The run whose handlers the window's events call (none: the events are dropped).
    void SetEvents(WizardEvents* events);
    // What the station page runs (none: the window has no station).
    void SetStationFactory(StationFactory factory) { stationHost_.SetFactory(std::move(factory)); }

    QtCanvas& qtCanvas() { return canvas_; }
    QPushButton* mainButton() { return mainButton_; }
    QWidget* engineeringPanel() { return panel_; }
    QProgressBar* progressBar() { return progressBar_; }
    QPushButton* pageAction(PageAction a) { return actions_[static_cast<size_t>(a)]; }
    // The station page while it is open (null otherwise) and its Stop/Close button.
    const StationPage* stationPage() const { return stationHost_.page(); }
    QPushButton* stationButton() { return stationButton_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void reject() override;  // Escape
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void SchedulePaint(const QRegion& damage);
    // After the controls shown change: the focus goes to the page's button (START, BACK,
    // FINISH, the station's Stop) or, with none, to the first action shown, when the page
    // changed (toPage) or the focus rests on nothing visible; settled once the page's changes
    // are all made.
    void ScheduleFocus(bool toPage);
    void SettleFocus();
    QWidget* PageFocusTarget() const;
    bool focusScheduled_ = false;
    bool focusToPage_ = false;
    void RefreshAccessibleTexts();

    QtCanvas canvas_;
    QTimer timer1_;
    QTimer moveEnd_;
    WizardButton* mainButton_;
    QProgressBar* progressBar_;
    void BuildEngineeringPanel();
    void BuildPageActions();
    std::array<QPushButton*, kPageActionCount> actions_{};
    void ToggleEngineeringPanel();

    // The station page (main_dialog_station.cpp): over the wizard's page, which rests meanwhile.
    void BuildStationButton();
    bool StationKeyPressed(QKeyEvent* event);
    int WizardTimerMs() override;
    void StopWizardTimer() override;
    void StartWizardTimer(int periodMs) override;
    WizardAtRest WizardControlsShown() override;
    void HideWizardControls() override;
    void ShowWizardControls(const WizardAtRest& shown) override;
    void ShowStationButton(bool shown) override;
    void StartStationTicks(int periodMs) override;
    void StopStationTicks() override;
    void ShowStationError(const std::string& text) override;
    void StationPageChanged(bool whole) override;
    StationHost stationHost_{*this};
    QTimer stationTimer_;
    WizardButton* stationButton_ = nullptr;

    QWidget* panel_ = nullptr;
    WizardEvents* events_ = nullptr;
    bool paintScheduled_ = false;
    bool ended_ = false;          // EndDialog was called: no box shows any more
    QString lastFirmwareFolder_;  // where "Choose firmware…" last found a file
    std::string programPath_;
    QStringList restartArgs_;
};

}  // namespace mira
