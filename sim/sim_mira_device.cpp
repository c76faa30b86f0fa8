/*
 * Adds the adapter's application, update mode and controller to the loader model, so that one
 * object reacts according to its present identity. Application commands move phase_ through idle,
 * packages, ready to burn and burning, and phase_ decides what the periodic Tick queues. Two
 * timers work beside the commands: Tick reschedules itself until its token is stale, and
 * QuietCheck turns a pause in the packages into readiness. ApplyFault maps a name to the fields
 * and bus faults that alter these paths.
 */
#include "sim/sim_mira_device.h"

#include <algorithm>

namespace mira {
namespace {

// The identities, written out here rather than taken from usb/, so that the model and the host
// code cannot share a mistake.
constexpr uint16_t kAdapterVid = 0x2F7B, kMiraPid = 0x0EF1, kTarnUpdatePid = 0x1CF7;
constexpr uint16_t kControllerVid = 0x045E;
// Counts the report ID at index 0, which leaves 63 bytes for content such as infoText.
constexpr size_t kInputLen = 64;

constexpr uint8_t kStatusReadyToBurn = 0xC4, kStatusNotC4 = 0xC1;
constexpr uint8_t kStatusBurning = 0xC8, kStatusBurnt = 0xD0, kStatusNeverC0 = 0x80;

std::vector<uint8_t> NotReadyReport() {
    std::vector<uint8_t> r(kInputLen, 0);
    r[0] = 0x01;
    r[1] = 0x01;
    r[2] = 0x03;
    return r;
}

// A well-formed command: ID 0x05, its length fits, and bytes 0..2+n sum to the 16-bit field
// after them.
bool WellFormed(const uint8_t* report, size_t len) {
    // The length test comes first because bytes 0 to 2 are read before n is known. For example, 05
    // 04 01 30 has n = 1 and sums to 0x3A, so 3A 00 must follow; whatever comes after the sum is
    // ignored.
    if (len < 5 || report[0] != 0x05) return false;
    const size_t n = report[2];
    if (3 + n + 2 > len) return false;
    unsigned sum = 0;
    for (size_t i = 0; i < 3 + n; ++i) sum += report[i];
    return report[3 + n] == (sum & 0xFF) && report[4 + n] == ((sum >> 8) & 0xFF);
}

// Changes bytes first..last of r without changing their sum (when any two of them allow it).
void KeepSumChangeBytes(std::vector<uint8_t>& r, size_t first, size_t last) {
    // Raises one byte and lowers another by one: 10 00 20 becomes 11 00 1F. 0xFF cannot go up and
    // 0 cannot go down without wrapping, which would change the sum, so a range of all zeros or
    // all 0xFF is left as it is.
    for (size_t up = first; up <= last; ++up) {
        if (r[up] == 0xFF) continue;
        for (size_t down = first; down <= last; ++down) {
            if (down == up || r[down] == 0) continue;
            ++r[up];
            --r[down];
            return;
        }
    }
}

}  // namespace

SimMiraModel::SimMiraModel(const std::string& mode)
    : family_(mode.rfind("tarn", 0) == 0 || mode == "controller" ? Family::Tarn : Family::Mira) {
    if (family_ == Family::Tarn) {
        appVendorId = kAdapterVid;
        appProductId = kTarnUpdatePid;
    }
    // The SimLoader base starts as the loader; PlugInAfter moves it to the starting identity.
    if (mode == "loader" || mode == "tarn-loader") {
        startVid_ = kVendorId;
        startPid_ = kProductId;
    } else if (mode == "tarn-update") {
        startVid_ = kAdapterVid;
        startPid_ = kTarnUpdatePid;
    } else if (mode == "controller") {
        startVid_ = kControllerVid;
        // Read at construction, so setting controllerProductId afterwards affects only a later
        // cmd30, not this starting identity.
        startPid_ = controllerProductId;
    } else {
        startVid_ = kAdapterVid;
        startPid_ = kMiraPid;
    }
}

bool SimMiraModel::IsApp() const {
    // Presence is tested along with the IDs, so Tick and QuietCheck stop acting for the
    // application while the device is off the bus.
    return present() && vendorId() == kAdapterVid && productId() == kMiraPid;
}

bool SimMiraModel::IsTarnUpdate() const {
    return present() && vendorId() == kAdapterVid && productId() == kTarnUpdatePid;
}

std::string SimMiraModel::mode() const {
    if (!present()) return "off";
    if (IsApp()) return "app";
    if (IsTarnUpdate()) return "tarn-update";
    if (vendorId() == kControllerVid) return "controller";
    return "loader";
}

void SimMiraModel::PlugInAfter(uint32_t afterMs) {
    // A device already wearing the starting identity stays on the bus; any other case goes through
    // ComeBackAs, even with no delay, because the base was constructed as the loader.
    if (afterMs == 0 && vendorId() == startVid_ && productId() == startPid_) return;
    ComeBackAs(startVid_, startPid_, afterMs);
}

void SimMiraModel::OnArrive() {
    SimLoader::OnArrive();
    // Makes a Tick left over from the previous stay on the bus stale. Without it, a quick return
    // as the application would leave two status streams running. The package and burn counters are
    // deliberately not reset here.
    ++streamToken_;
    phase_ = Phase::Idle;
    if (IsApp()) Tick(streamToken_);
}

void SimMiraModel::Tick(uint64_t token) {
    if (token != streamToken_ || !IsApp()) return;
    // The endpoint holds one report: a new status is queued only once the last one was read.
    const bool silent = phase_ == Phase::Packages || (phase_ == Phase::Burning && hangWhileBurning);
    // NextStatusReport is called only when its report is really queued, because in the burning
    // phase the call itself advances sinceBurn_. Skipping a turn does not end the stream: the next
    // Tick is scheduled either way, so status resumes once the phase or the queue allows it.
    if (pendingInputs() == 0 && !silent) QueueInput(NextStatusReport());
    Schedule(statusPeriodMs, [this, token] { Tick(token); });
}

std::vector<uint8_t> SimMiraModel::StatusReport(uint8_t status) const {
    std::vector<uint8_t> r(kInputLen, 0);
    r[0] = 0x01;
    r[4] = status;
    return r;
}

std::vector<uint8_t> SimMiraModel::NextStatusReport() {
    switch (phase_) {
        case Phase::ReadyToBurn:
            if (notReadyBeforeBurn) return NotReadyReport();
            return StatusReport(noC4 ? kStatusNotC4 : kStatusReadyToBurn);
        case Phase::Burning:
            // Counts reports, not time, so a host that reads slowly also sees 0xD0 later. With
            // d0InReport at 3, reports 1 and 2 read 0xC8, and the third and later ones read 0xD0.
            // A not-ready report takes the place of the first but is counted too.
            ++sinceBurn_;
            if (notReadyWhileBurning && sinceBurn_ == 1) return NotReadyReport();
            return StatusReport(!noD0 && sinceBurn_ >= d0InReport ? kStatusBurnt : kStatusBurning);
        default:
            return StatusReport(idleStatus);
    }
}

const SimEchoFault* SimMiraModel::EchoFaultFor(int package) const {
    // The first matching entry wins, so the order of echoFaults matters. With fromPackage 3 and
    // count 2, packages 3 and 4 match and 5 does not. The returned pointer refers into the vector
    // and lasts only until that is changed.
    for (const SimEchoFault& f : echoFaults) {
        if (package < f.fromPackage) continue;
        if (f.count != 0 && package >= f.fromPackage + f.count) continue;
        return &f;
    }
    return nullptr;
}

void SimMiraModel::OnOutputReport(const uint8_t* report, size_t len) {
    if (IsApp())
        AppReport(report, len);
    else if (IsTarnUpdate())
        TarnReport(report, len);
    else
        SimLoader::OnOutputReport(report, len);  // ignores what the controller is sent
}

void SimMiraModel::AppReport(const uint8_t* report, size_t len) {
    // Recorded before the check, so malformed reports appear in commands as well.
    commands.emplace_back(report, report + len);
    if (!WellFormed(report, len)) return;
    const uint8_t code = report[1], n = report[2], arg = report[3];
    if (code == 0x01 && n == 7 && std::equal(report + 3, report + 10, "QXA210W")) {
        // Clears a status still waiting, so that the information report is the next one read. The
        // phase returns to idle from wherever it was, which also abandons a burn in progress.
        DropPendingInputs();
        phase_ = Phase::Idle;
        std::vector<uint8_t> info(kInputLen, 0);
        info[0] = 0x01;
        std::copy_n(infoText.begin(), std::min(infoText.size(), kInputLen - 1), info.begin() + 1);
        QueueInput(std::move(info), 2 * reportMs);
    } else if (code == 0x02 && n == 0x12) {
        // WellFormed with n = 0x12 guarantees at least 23 bytes, so Package can copy bytes 3 to 20
        // without a check of its own. The reference stays valid because Package appends to
        // packages, not to commands.
        Package(commands.back());
    } else if (code == 0x03 && n == 1 && arg == 0x41) {
        ComeBackAs(kVendorId, kProductId, loaderComebackMs);
    } else if (code == 0x03 && n == 1 && arg == 0x42) {
        // Drops reports queued before the burn, which would otherwise be read as its first status.
        // The command is accepted in any phase, not only when ready to burn.
        DropPendingInputs();
        phase_ = Phase::Burning;
        sinceBurn_ = 0;
        ++burns_;
    }
}

void SimMiraModel::Package(const std::vector<uint8_t>& report) {
    packages.push_back(report);
    const int k = ++packageSerial_;
    // Only the first package of a run clears the queue, to remove a waiting status. Doing it for
    // each package would throw away echoes the host has not read yet.
    if (phase_ != Phase::Packages) {
        DropPendingInputs();
        phase_ = Phase::Packages;
    }
    const uint32_t delay = 2 * reportMs;
    const SimEchoFault* f = EchoFaultFor(k);
    if (f)
        for (int i = 0; i < f->nonReplies; ++i) QueueInput(StatusReport(idleStatus), delay);
    if (!f || !f->dropEcho) {
        std::vector<uint8_t> echo(kInputLen, 0);
        echo[0] = 0x01;
        echo[1] = 0x02;
        echo[2] = 0x12;
        std::copy(report.begin() + 3, report.begin() + 21, echo.begin() + 3);
        // The change is made before the sum is computed, so the reply is consistent in itself, but
        // its sum no longer agrees with the 18 bytes that were sent.
        if (f && f->echo == SimEchoFault::WrongSum) ++echo[5];
        if (f && f->echo == SimEchoFault::SameSumOtherBytes) KeepSumChangeBytes(echo, 3, 20);
        unsigned sum = 0;
        for (size_t i = 0; i < 21; ++i) sum += echo[i];
        echo[21] = static_cast<uint8_t>(sum);
        echo[22] = static_cast<uint8_t>(sum >> 8);
        QueueInput(std::move(echo), delay);
    }
    // Packages come back to back; a pause means the last one was sent. One check at a time is
    // pending, so a long run does not pile events up.
    lastPackageMs_ = NowMs();
    if (!quietCheckPending_) {
        quietCheckPending_ = true;
        Schedule(quietMs, [this] { QuietCheck(); });
    }
}

void SimMiraModel::QuietCheck() {
    // Cleared before the early return, so that a later package can arm a new check.
    quietCheckPending_ = false;
    if (phase_ != Phase::Packages || !IsApp()) return;
    const uint64_t quietSince = NowMs() - lastPackageMs_;
    // Packages that arrived after the check was scheduled only move lastPackageMs_. With quietMs
    // 20, a package at 100 sets the check for 120; if another came at 112, only 8 ms have been
    // quiet, and the check is set again 12 ms ahead, for 132.
    if (quietSince >= quietMs) {
        phase_ = Phase::ReadyToBurn;
        return;
    }
    quietCheckPending_ = true;
    Schedule(static_cast<uint32_t>(quietMs - quietSince), [this] { QuietCheck(); });
}

void SimMiraModel::TarnReport(const uint8_t* report, size_t len) {
    commands.emplace_back(report, report + len);
    if (!WellFormed(report, len)) return;
    // The only command that acts in update mode; other well-formed ones are just recorded above.
    if (report[1] == 0x04 && report[2] == 1 && report[3] == 0x30)
        ComeBackAs(kControllerVid, controllerProductId, controllerComebackMs);
}

bool SimMiraModel::ApplyFault(const std::string& name) {
    if (name == "never-c0") {
        idleStatus = kStatusNeverC0;
    } else if (name == "not-ready") {
        notReadyBeforeBurn = true;
    } else if (name == "wrong-sums") {
        // The values are the first package, the count (0 is open-ended), the status reports before
        // the echo, whether the echo is dropped, and its kind. Entries add up and the first match
        // wins: noise after wrong-sums changes nothing, while noise after lost-status applies from
        // package 2.
        echoFaults.push_back({1, 0, 0, false, SimEchoFault::WrongSum});
    } else if (name == "same-sums") {
        echoFaults.push_back({1, 0, 0, false, SimEchoFault::SameSumOtherBytes});
    } else if (name == "noise") {
        echoFaults.push_back({1, 0, 3, false, SimEchoFault::Normal});
    } else if (name == "lost-status") {
        echoFaults.push_back({1, 1, 101, true, SimEchoFault::Normal});
    } else if (name == "no-c4") {
        noC4 = true;
    } else if (name == "no-d0") {
        noD0 = true;
    } else if (name == "read-error") {
        AddFault({SimFaultKind::FailRead, 3});
    } else if (name == "slow-loader") {
        loaderComebackMs = 31000;
    } else if (name == "no-return") {
        neverComeBack = true;
    } else if (name == "hang-burning") {
        hangWhileBurning = true;
    } else if (name == "silent-loader") {
        dropReplyTo = 10;  // the loader writes packet 10 but never answers it
    } else if (name == "wrong-final-sum") {
        wrongFinalSum = true;
    } else if (name == "slow-flash") {
        reportMs = 10;  // about 20 ms a packet: a transfer lasts seconds
    } else if (name == "no-access") {
        SetAccessDenied(true);
    } else {
        return false;
    }
    return true;
}

const std::vector<std::pair<std::string, std::string>>& SimMiraModel::FaultHelp() {
    // FaultNames is built from this table, but ApplyFault has its own chain of comparisons, so a
    // new fault must be added in both places.
    static const std::vector<std::pair<std::string, std::string>> help = {
        {"never-c0", "the adapter's idle status is 0x80, never the C0 it is waited for"},
        {"not-ready", "after the packages the adapter answers 01 01 03 (not ready)"},
        {"wrong-sums", "every package echo carries a wrong sum"},
        {"same-sums", "the echoes carry other bytes with the same sum"},
        {"noise", "three status reports come before each package echo"},
        {"lost-status", "101 status reports before the first echo, which is lost"},
        {"no-c4", "after the packages the status reads 0xC1, never 0xC4"},
        {"no-d0", "after burnB the status never reads 0xD0"},
        {"read-error", "the adapter's third read fails"},
        {"slow-loader", "the loader comes 31 s after StartA, past its bound"},
        {"no-return", "after RunApRom the adapter never comes back"},
        {"hang-burning", "no report at all after burnB"},
        {"silent-loader", "the loader never answers its 10th packet"},
        {"wrong-final-sum", "the loader's final sum is one too high"},
        {"no-access", "this user may not open the adapter (no udev rule)"},
        {"slow-flash", "the loader answers each packet 20 ms after it (seconds for a transfer)"},
    };
    return help;
}

const std::vector<std::string>& SimMiraModel::FaultNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& [name, what] : FaultHelp()) n.push_back(name);
        return n;
    }();
    return names;
}

SimMiraDevice::SimMiraDevice(SimHidBus& bus, const std::string& mode, uint32_t attachAfterMs)
    : model_(std::make_shared<SimMiraModel>(mode)) {
    // Attached first, because PlugInAfter may have to take the model off the bus and schedule its
    // return.
    bus.Attach(model_);
    model_->PlugInAfter(attachAfterMs);
}

}  // namespace mira
