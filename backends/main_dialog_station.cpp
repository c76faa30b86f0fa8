// The station page of the Qt window: drawn on the window's canvas over the wizard's page, which
// rests meanwhile (its timer stopped, so its polling leaves the adapters to the station's units).
#include <QMessageBox>

#include "backends/main_dialog.h"

namespace mira {

namespace {

// How often the station is ticked: its units' reports reach the page at this pace.
constexpr int kStationTickMs = 200;

}  // namespace

void MainDialog::BuildStationButton() {
    // In the main button's place and look.
    stationButton_ = new WizardButton(this);
    stationButton_->setGeometry(mainButton_->geometry());
    stationButton_->caption = [this] { return stationPage_ ? stationPage_->ButtonCaption() : ""; };
    stationButton_->hide();
    connect(stationButton_, &QPushButton::clicked, this, [this] { StationButtonPressed(); });
    stationTimer_.setTimerType(Qt::CoarseTimer);
    connect(&stationTimer_, &QTimer::timeout, this, [this] { StationTick(); });
}

bool MainDialog::OpenStationPage() {
    if (!stationFactory_) return false;
    if (stationPage_ || stationBusy_) return true;
    auto page = std::make_unique<StationPage>();
    std::unique_ptr<StationDriver> station = stationFactory_(*page);
    if (!station) return false;
    resting_.timer = timer1_.isActive();
    resting_.timerMs = timer1_.interval();
    timer1_.stop();
    std::string error;
    stationBusy_ = true;
    const bool started = station->Start(error);
    stationBusy_ = false;
    if (!started) {
        QMessageBox::critical(this, QStringLiteral("Station"), QString::fromStdString(error));
        if (resting_.timer) timer1_.start(resting_.timerMs);
        return true;  // said so
    }
    stationPage_ = std::move(page);
    station_ = std::move(station);
    // The wizard's controls go for the page's one button.
    resting_.mainButton = mainButton_->isVisible();
    for (size_t i = 0; i < actions_.size(); ++i) {
        resting_.actions[i] = actions_[i]->isVisible();
        actions_[i]->hide();
    }
    mainButton_->hide();
    progressBar_->hide();
    panel_->hide();
    stationButton_->show();
    stationButton_->raise();
    stationButton_->setFocus(Qt::OtherFocusReason);
    stationTimer_.start(kStationTickMs);
    SchedulePaint(QRegion(rect()));
    return true;
}

void MainDialog::StationTick() {
    if (!station_ || stationBusy_) return;
    stationBusy_ = true;
    station_->Tick();
    stationBusy_ = false;
    if (station_->Done() && !stationPage_->Done()) stationPage_->SetDone();
    stationButton_->update();
    SchedulePaint(QRegion());
}

void MainDialog::StationButtonPressed() {
    if (!stationPage_) return;
    if (stationPage_->Done() && !stationBusy_) {
        CloseStationPage();
        return;
    }
    if (stationPage_->Tally().Stopping()) return;  // already asked: the units in flight finish
    stationPage_->Stopping();
    station_->RequestStop();
    stationButton_->update();
    SchedulePaint(QRegion());
}

void MainDialog::CloseStationPage() {
    stationTimer_.stop();
    station_.reset();
    stationPage_.reset();
    stationButton_->hide();
    mainButton_->setVisible(resting_.mainButton);
    for (size_t i = 0; i < actions_.size(); ++i) actions_[i]->setVisible(resting_.actions[i]);
    if (resting_.timer) timer1_.start(resting_.timerMs);
    ScheduleFocus(true);
    SchedulePaint(QRegion(rect()));  // the wizard's page again
}

}  // namespace mira
