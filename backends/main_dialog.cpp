#include "backends/main_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QShortcut>
#include <algorithm>
#include <filesystem>

#include "base/update_progress.h"
#include "updater/engineering_commands.h"
#include "updater/wizard_events.h"

namespace mira {

WizardButton::WizardButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);  // Enter never clicks it by accident
    setDefault(false);
    setFlat(true);
    // Reached by Tab; its own paint shows the focus, no style frame over the picture.
    setFocusPolicy(Qt::StrongFocus);
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setPixelSize(19);  // a GDI cell height of 21: Arial's ascent plus descent is 1.117 em
    setFont(f);
}

void WizardButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Pressed: a sunken plate of its own (the background's corner would show on the pages).
    QImage picture = QtCanvas::ResourcePicture(isDown() ? 166 : 165);
    if (picture.isNull())
        p.fillRect(rect(), QColor(40, 120, 224));
    else
        p.drawImage(rect(), picture);
    const char* own = caption ? caption() : events ? events->MainButtonCaption() : "";
    const QString text = QString::fromUtf8(own);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine;
    p.setFont(font());
    // A soft shadow keeps the white caption crisp on the light top of the button.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(rect().translated(0, 1), flags, text);
    p.setPen(Qt::white);
    p.drawText(rect(), flags, text);
    if (hasFocus()) {
        // A thin light ring inside the plate's edge for the keyboard's user.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(200, 230, 255, 200), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(4.5, 4.5, -4.5, -5.5), 7, 7);
    }
}

namespace {

// Enter on a focused button presses it (Space does already); Enter elsewhere does nothing. A
// held key presses once.
bool PressOnEnter(QPushButton& b, QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    if (b.isVisible() && b.isEnabled() && !event->isAutoRepeat()) b.animateClick();
    return true;
}

}  // namespace

void WizardButton::keyPressEvent(QKeyEvent* event) {
    if (keyFilter && keyFilter(event)) return;
    if (!PressOnEnter(*this, event)) QPushButton::keyPressEvent(event);
}

void ActionButton::keyPressEvent(QKeyEvent* event) {
    if (!PressOnEnter(*this, event)) QPushButton::keyPressEvent(event);
}

MainDialog::MainDialog() : canvas_(this) {
    setWindowTitle(QStringLiteral("QXA210W"));
    setWindowIcon(QtCanvas::AppIcon());
    setFixedSize(640, 480);
    move(0, 0);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette black = palette();  // the dialog's own background is black
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    timer1_.setTimerType(Qt::CoarseTimer);
    connect(&timer1_, &QTimer::timeout, this, [this] {
        if (!stationHost_.WizardTimer() && events_) events_->OnTimer();
    });

    mainButton_ = new WizardButton(this);
    mainButton_->setGeometry(kMainButtonRect.x, kMainButtonRect.y, kMainButtonRect.width,
                             kMainButtonRect.height);
    setAccessibleName(QStringLiteral("MIRA firmware updater"));
    mainButton_->hide();
    connect(mainButton_, &QPushButton::clicked, this, [this] {
        if (events_) events_->OnWizardButton();
    });

    progressBar_ = new QProgressBar(this);
    progressBar_->setGeometry(kProgressBarRect.x, kProgressBarRect.y, kProgressBarRect.width,
                              kProgressBarRect.height);
    progressBar_->setRange(0, 100);
    progressBar_->setTextVisible(false);
    // A dark track in the page's blue-black, the bar in RGB(0, 220, 0).
    progressBar_->setStyleSheet(
        QStringLiteral("QProgressBar { background: #1f3252; border: none; border-radius: 4px; }"
                       "QProgressBar::chunk { background: rgb(0, 220, 0); border-radius: 4px; }"));
    progressBar_->setAccessibleName(QStringLiteral("Update progress"));
    progressBar_->hide();

    // The end of a move: no more move events for a moment.
    moveEnd_.setSingleShot(true);
    moveEnd_.setInterval(250);
    connect(&moveEnd_, &QTimer::timeout, this, [this] {
        if (events_) events_->OnExitSizeMove();
    });

    BuildPageActions();
    BuildEngineeringPanel();
    BuildStationButton();
}

void MainDialog::BuildPageActions() {
    // Small and quiet, left of the picture under the page's note: the main button stays the
    // one thing to press.
    const QString style = QStringLiteral(
        "QPushButton { color: rgb(150, 200, 255); background: rgba(10, 20, 40, 150);"
        "  border: 1px solid #3a5a80; border-radius: 3px; padding: 2px 8px; font-family: Arial;"
        "  font-size: 12px; text-align: left; }"
        "QPushButton:hover { background: rgba(41, 64, 95, 220); color: white; }"
        "QPushButton:focus { border: 1px solid rgb(150, 200, 255); }"
        "QPushButton:pressed { background: #0f1a2a; }");
    const auto& order = kPageActionOrder;
    int y = 292;  // ShowPageActions places the shown ones
    for (PageAction a : order) {
        const QString caption = QString::fromUtf8(PageActionCaption(a));
        auto* b = new ActionButton(caption, this);
        b->setStyleSheet(style);
        b->setGeometry(15, y, 170, 22);
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setAccessibleName(caption);
        b->setCursor(Qt::PointingHandCursor);
        b->hide();
        connect(b, &QPushButton::clicked, this, [this, a] {
            if (events_) events_->OnPageAction(a);
        });
        actions_[static_cast<size_t>(a)] = b;
        y += 26;
    }
    // Tab goes through the shown actions from the top down, then to the main button (and the
    // panel's buttons, when it shows).
    QWidget* previous = nullptr;
    for (PageAction a : order) {
        QWidget* b = actions_[static_cast<size_t>(a)];
        if (previous) setTabOrder(previous, b);
        previous = b;
    }
    setTabOrder(previous, mainButton_);
}

void MainDialog::ShowPageActions(const PageActions& a) {
    for (size_t i = 0; i < actions_.size(); ++i) {
        const auto action = static_cast<PageAction>(i);
        actions_[i]->move(15, PageActionTop(a, action));
        actions_[i]->setVisible(Shows(a, action));
    }
    ScheduleFocus(false);
}

std::string MainDialog::ChooseFirmwareFile() {
    // The user's own files: the folder last chosen from, else home; never the working folder,
    // which holds the updater's downloads.
    const QString start = !lastFirmwareFolder_.isEmpty() && QDir(lastFirmwareFolder_).exists()
                              ? lastFirmwareFolder_
                              : QDir::homePath();
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose firmware"), start,
        QStringLiteral("Intel HEX firmware (*.hex *.HEX *.ihx);;All files (*)"));
    if (path.isEmpty()) return {};
    lastFirmwareFolder_ = QFileInfo(path).absolutePath();
    return QFileInfo(path).absoluteFilePath().toUtf8().toStdString();
}

bool MainDialog::CopyText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(QString::fromStdString(text));
    return true;
}

bool MainDialog::AskServerAddress(const std::string& current, const std::string& problem,
                                  std::string& address) {
    QString label = QStringLiteral(
        "The firmware server's address: host or host:port (FTP), ftp://host[:port]/folder, or "
        "file:///folder.\n"
        "It is saved in your settings and used from now on.");
    if (!problem.empty()) label = QString::fromStdString(problem) + QStringLiteral("\n\n") + label;
    bool ok = false;
    const QString answer =
        QInputDialog::getText(this, QStringLiteral("Firmware server"), label, QLineEdit::Normal,
                              QString::fromStdString(current), &ok);
    if (!ok) return false;
    address = answer.toUtf8().toStdString();
    return true;
}

bool MainDialog::AskYesNo(const std::string& title, const std::string& question) {
    return QMessageBox::question(
               this, QString::fromStdString(title), QString::fromStdString(question),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void MainDialog::BuildEngineeringPanel() {
    // Opaque over the whole page above the bar: the page's texts would show through and
    // around a smaller or translucent panel.
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("engineeringPanel"));
    panel_->setGeometry(0, 0, 640, 401);
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(QStringLiteral(
        "#engineeringPanel { background: rgb(10, 16, 28); border-bottom: 1px solid #3a5a80; }"
        "QLabel { color: #8fb8e8; font-family: Arial; font-size: 13px; }"
        "QPushButton { color: white; background: #1d2d44; border: 1px solid #3a5a80;"
        "  padding: 6px; font-family: Arial; font-size: 12px; }"
        "QPushButton:hover { background: #29405f; }"
        "QPushButton:pressed { background: #0f1a2a; }"));
    auto* grid = new QGridLayout(panel_);
    grid->setContentsMargins(20, 14, 20, 20);
    grid->addWidget(
        new QLabel(QStringLiteral("Engineering commands (Ctrl+Shift+E hides them)"), panel_), 0, 0,
        1, 3);
    int i = 3;  // the buttons start on the second row
    for (const EngineeringCommand& c : EngineeringCommands()) {
        auto* b = new QPushButton(QString::fromUtf8(c.caption), panel_);
        b->setAutoDefault(false);  // Enter never runs a command by accident
        b->setDefault(false);
        b->setMinimumHeight(40);
        b->setToolTip(
            QStringLiteral("%1: %2").arg(c.control).arg(QString::fromUtf8(c.description)));
        const int control = c.control;
        b->setAccessibleName(QString::fromStdString(PlainCaption(c)));
        // While one runs the others are greyed: they would only be refused.
        connect(b, &QPushButton::clicked, this, [this, control] {
            panel_->setEnabled(false);
            if (events_) events_->OnEngineeringCommand(control);
            panel_->setEnabled(true);
        });
        grid->addWidget(b, i / 3, i % 3);
        ++i;
    }
    // The station page: every adapter plugged in updated at once (the wizard says whether now).
    auto* station =
        new QPushButton(QString::fromUtf8(PageActionCaption(PageAction::Station)), panel_);
    station->setAutoDefault(false);
    station->setDefault(false);
    station->setMinimumHeight(40);
    station->setToolTip(QStringLiteral("Every adapter plugged in, updated at once"));
    station->setAccessibleName(station->text());
    connect(station, &QPushButton::clicked, this, [this] {
        if (events_) events_->OnPageAction(PageAction::Station);
    });
    grid->addWidget(station, i / 3, i % 3);
    ++i;
    // Where the trace goes, for the engineer who will read it.
    std::error_code ec;
    const QString log = QString::fromStdString(std::filesystem::absolute("log.htm", ec).string());
    grid->addWidget(new QLabel(QStringLiteral("Log: %1").arg(log), panel_), (i + 2) / 3, 0, 1, 3);
    grid->setRowStretch(i / 3, 1);  // the rows stay together under the heading
    // Tab goes from the main button through the panel's buttons in their order.
    QWidget* previous = mainButton_;
    for (QPushButton* b : panel_->findChildren<QPushButton*>()) {
        setTabOrder(previous, b);
        previous = b;
    }
    panel_->hide();
    auto* toggle = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+E")), this);
    connect(toggle, &QShortcut::activated, this, [this] { ToggleEngineeringPanel(); });
}

void MainDialog::ToggleEngineeringPanel() {
    if (stationHost_.IsOpen()) return;  // the station page covers the wizard's
    panel_->setVisible(!panel_->isVisible());
    if (panel_->isVisible()) panel_->raise();
    ScheduleFocus(false);
}

std::string MainDialog::ProgramPath() {
    if (!programPath_.empty()) return programPath_;
    return QCoreApplication::applicationFilePath().toStdString();
}

void MainDialog::SetTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}

void MainDialog::BringToForeground() {
    raise();
    activateWindow();
}

void MainDialog::UpdateNow() {
    repaint();
}

void MainDialog::RedrawWholeWindow() {
    SchedulePaint(QRegion(rect()));
}

bool MainDialog::IsMinimized() {
    return isMinimized();
}

void MainDialog::StartTimer(int periodMs) {
    timer1_.start(periodMs);
}

void MainDialog::StopTimer() {
    timer1_.stop();
}

bool MainDialog::TimerRunning() {
    return timer1_.isActive();
}

void MainDialog::PumpMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int MainDialog::MessageBox(const std::string& title, const std::string& text, NoticeIcon icon,
                           bool owned) {
    // The window has gone (the trace keeps the notice): a box now would stand on its own on the
    // desktop, about a program the user has closed.
    if (ended_) return 1;
    QMessageBox::Icon qicon = icon == NoticeIcon::Error     ? QMessageBox::Critical
                              : icon == NoticeIcon::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
    // Without an owner the box has the platform's default caption for an error.
    QMessageBox box(qicon, owned ? QString::fromStdString(title) : QStringLiteral("Error"),
                    QString::fromStdString(text), QMessageBox::Ok, owned ? this : nullptr);
    // Under the adapter's own words, the plain cause and what to do (as the failure page says).
    if (icon == NoticeIcon::Error && events_) {
        events_->OnErrorNotice();
        const std::string advice = events_->AdviceUnderNotice(false);
        if (!advice.empty()) box.setInformativeText(QString::fromStdString(advice));
    }
    box.exec();
    return 1;
}

void MainDialog::ShowMainButton(bool visible) {
    // The button coming back is a new page (START found, BACK, FINISH): the focus goes to it.
    const bool shown = visible && !mainButton_->isVisible();
    mainButton_->setVisible(visible);
    ScheduleFocus(shown);
}

QWidget* MainDialog::PageFocusTarget() const {
    if (stationHost_.IsOpen()) return stationButton_->isVisible() ? stationButton_ : nullptr;
    if (mainButton_->isVisible()) return mainButton_;
    const auto& order = kPageActionOrder;
    for (PageAction a : order) {
        QPushButton* b = actions_[static_cast<size_t>(a)];
        if (b->isVisible() && b->isEnabled()) return b;
    }
    return nullptr;
}

void MainDialog::ScheduleFocus(bool toPage) {
    focusToPage_ = focusToPage_ || toPage;
    if (focusScheduled_) return;
    focusScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            focusScheduled_ = false;
            SettleFocus();
        },
        Qt::QueuedConnection);
}

void MainDialog::SettleFocus() {
    const bool toPage = focusToPage_;
    focusToPage_ = false;
    if (!isVisible()) return;
    QWidget* focused = focusWidget();
    const bool lost = !focused || focused == this || !focused->isVisible() || !focused->isEnabled();
    // A button of the engineering panel keeps the focus the user gave it.
    if (!lost && panel_->isVisible() && panel_->isAncestorOf(focused)) return;
    if (!toPage && !lost) return;
    if (QWidget* target = PageFocusTarget())
        target->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);  // nothing to press: Enter and Space do nothing
}

void MainDialog::RedrawMainButton() {
    mainButton_->repaint();
}

void MainDialog::ShowProgressBar(bool visible) {
    progressBar_->setVisible(visible);
}

void MainDialog::SetProgressPosition(int position) {
    progressBar_->setValue(position);
}

void MainDialog::OpenProgram(const std::string& path) {
    QProcess::startDetached(QString::fromStdString(path), restartArgs_);
}

void MainDialog::EndDialog() {
    ended_ = true;
    done(QDialog::Rejected);
}

void MainDialog::SetEvents(WizardEvents* events) {
    events_ = events;
    stationHost_.SetEvents(events);
    mainButton_->events = events;
}

void MainDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(QPoint(0, 0), canvas_.image());
    RefreshAccessibleTexts();
}

void MainDialog::RefreshAccessibleTexts() {
    // What the page says, so a screen reader announces the page and the stage; set only when it
    // changed (each change is an accessibility event).
    if (stationHost_.IsOpen()) {
        const QString page = QString::fromStdString(stationHost_.Description());
        if (accessibleDescription() != page) setAccessibleDescription(page);
        const QString caption = QString::fromUtf8(stationHost_.ButtonCaption());
        if (stationButton_->accessibleName() != caption) stationButton_->setAccessibleName(caption);
        return;
    }
    if (!events_) return;
    const QString page = QString::fromStdString(events_->PageDescription());
    const QString caption = QString::fromUtf8(events_->MainButtonCaption());
    if (accessibleDescription() != page) setAccessibleDescription(page);
    if (mainButton_->accessibleName() != caption) mainButton_->setAccessibleName(caption);
    if (mainButton_->accessibleDescription() != page) mainButton_->setAccessibleDescription(page);
    const QString stage = QString::fromStdString(events_->StageText());
    if (progressBar_->accessibleDescription() != stage)
        progressBar_->setAccessibleDescription(stage);
}

void MainDialog::SchedulePaint(const QRegion& damage) {
    canvas_.AddDamage(damage);
    if (paintScheduled_) return;
    paintScheduled_ = true;
    // The page is painted from the event loop, never inside Qt's own paint event.
    QMetaObject::invokeMethod(
        this,
        [this] {
            paintScheduled_ = false;
            if (!stationHost_.Paint(canvas_) && events_) events_->OnPaint();
            update();
        },
        Qt::QueuedConnection);
}

void MainDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ScheduleFocus(true);
    SchedulePaint(QRegion(rect()));
}

void MainDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) SchedulePaint(QRegion(rect()));
}

void MainDialog::closeEvent(QCloseEvent* event) {
    event->ignore();  // the close box is the close request; OnBye decides
    // On the station page the station stops first: its units finish.
    if (!stationHost_.CloseRequest() && events_) events_->OnBye();
}

void MainDialog::reject() {
    if (!stationHost_.CloseRequest() && events_) events_->OnBye();
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
    // With the focus on no control the station page still takes the scanner's keys.
    if (stationHost_.IsOpen() && event->key() != Qt::Key_Escape && StationKeyPressed(event)) return;
    QDialog::keyPressEvent(event);
}

void MainDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QDialog::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    if (!stationHost_.Pointer(p.x(), p.y()) && events_) events_->OnLButtonDown(p.x(), p.y());
}

void MainDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (isVisible()) moveEnd_.start();
}

}  // namespace mira
