// The Qt window's side of the station page (station/station_host.h holds its rules): drawn on the
// window's canvas over the wizard's page, with one button in the main button's place.
#include <QKeyEvent>
#include <QMessageBox>

#include "backends/main_dialog.h"

namespace mira {

// Links the dialog's Qt objects to stationHost_, which decides how the station page behaves.
// Button clicks, filtered keys and timer ticks go into the host, while the overrides below let the
// host act on the window: reading and stopping the wizard's timer, hiding and restoring its
// controls, and showing the station button. mainButton_ must already exist and be placed when the
// station button is built, because its geometry is copied once.
void MainDialog::BuildStationButton() {
    // In the main button's place and look.
    stationButton_ = new WizardButton(this);
    stationButton_->setGeometry(mainButton_->geometry());
    stationButton_->caption = [this] { return stationHost_.ButtonCaption(); };
    // The operator's keys (a scanner's line, Up and Down, Enter on a row) before the button's.
    stationButton_->keyFilter = [this](QKeyEvent* event) { return StationKeyPressed(event); };
    stationButton_->hide();
    connect(stationButton_, &QPushButton::clicked, this, [this] { stationHost_.ButtonPressed(); });
    stationTimer_.setTimerType(Qt::CoarseTimer);
    connect(&stationTimer_, &QTimer::timeout, this, [this] { stationHost_.Tick(); });
}

bool MainDialog::OpenStationPage() {
    return stationHost_.Open();
}

bool MainDialog::StationKeyPressed(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return stationHost_.Key(StationKey::Enter);
        case Qt::Key_Up:
            return stationHost_.Key(StationKey::Up);
        case Qt::Key_Down:
            return stationHost_.Key(StationKey::Down);
        case Qt::Key_Backspace:
            return stationHost_.Key(StationKey::Backspace);
        default:
            break;
    }
    // Keys that carry no text, such as Shift alone, go back to the button unhandled.
    if (event->text().isEmpty()) return false;
    return stationHost_.Key(StationKey::Text, event->text().toUtf8().toStdString());
}

// A stopped timer reports 0, so the period and the running state travel in one number.
int MainDialog::WizardTimerMs() {
    return timer1_.isActive() ? timer1_.interval() : 0;
}

void MainDialog::StopWizardTimer() {
    timer1_.stop();
}

void MainDialog::StartWizardTimer(int periodMs) {
    timer1_.start(periodMs);
}

// Must run before HideWizardControls, after which every control here reads as hidden.
WizardAtRest MainDialog::WizardControlsShown() {
    WizardAtRest shown;
    shown.mainButton = mainButton_->isVisible();
    shown.actions.chooseFirmware = pageAction(PageAction::ChooseFirmware)->isVisible();
    shown.actions.firmwareServer = pageAction(PageAction::FirmwareServer)->isVisible();
    shown.actions.tryAgain = pageAction(PageAction::TryAgain)->isVisible();
    shown.actions.station = pageAction(PageAction::Station)->isVisible();
    shown.actions.copyCommand = pageAction(PageAction::CopyCommand)->isVisible();
    return shown;
}

void MainDialog::HideWizardControls() {
    for (QPushButton* b : actions_) b->hide();
    mainButton_->hide();
    progressBar_->hide();
    panel_->hide();
}

void MainDialog::ShowWizardControls(const WizardAtRest& shown) {
    mainButton_->setVisible(shown.mainButton);
    ShowPageActions(shown.actions);
    ScheduleFocus(true);
}

void MainDialog::ShowStationButton(bool shown) {
    stationButton_->setVisible(shown);
    if (!shown) return;
    // The button shares the main button's place, so it has to lie on top, and it needs the focus
    // for its keyFilter to see the operator's keys.
    stationButton_->raise();
    stationButton_->setFocus(Qt::OtherFocusReason);
}

void MainDialog::StartStationTicks(int periodMs) {
    stationTimer_.start(periodMs);
}

void MainDialog::StopStationTicks() {
    stationTimer_.stop();
}

void MainDialog::ShowStationError(const std::string& text) {
    QMessageBox::critical(this, QStringLiteral("Station"), QString::fromStdString(text));
}

// The button is repainted on every change because its caption comes from the host; without whole,
// the empty region adds no damage of its own.
void MainDialog::StationPageChanged(bool whole) {
    stationButton_->update();
    SchedulePaint(whole ? QRegion(rect()) : QRegion());
}

}  // namespace mira
