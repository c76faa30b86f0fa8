// A whole adapter on the simulated bus: one object that changes identity as the real device does.
//
// MIRA family:  application 2F7B:0EF1  --StartA-->  loader 0416:A316  --RunApRom-->  application
// TARN family:  update mode 2F7B:1CF7  --cmd30-->   controller 045E:02D1 (or 02FF, 028E)
//               loader 0416:A316       --RunApRom-->  update mode
// The loader is SimLoader; this model adds the adapter's own command protocol.
//
// The MIRA application (every report it takes must carry ID 0x05, a known code and a right
// checksum, else it ignores it):
//   status     an input report 01 00 00 00 <status> every statusPeriodMs while nothing is queued;
//              idleStatus (0xC0) while idle
//   startB     ("QXA210W") the pending status is replaced by the information report (infoText)
//   dataPackage  answered, 2 x reportMs later, by 01 02 12 + the package's bytes 3-20 (then the
//              reply's own sum); no status while packages come. quietMs after the last package
//              the status becomes 0xC4
//   burnB      the status reports after it read 0xC8 until the d0InReport-th, which reads 0xD0
//   StartA     leaves the bus; the loader comes up loaderComebackMs later
//   Quit42, Quit41, Quit20, cmd30  taken and recorded, nothing more
// The TARN update mode takes cmd30 (leaves; the controller comes up controllerComebackMs later)
// and records the quit commands. The controller takes nothing.
//
// Faults of the application are the fields below; the bus's own faults (SimFault: failed reads,
// failed writes, unplugging) apply to every identity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_hid_bus.h"
#include "sim/sim_loader.h"

namespace mira {

// What the application does to the echoes of some dataPackage writes.
struct SimEchoFault {
    int fromPackage = 1;  // the dataPackage writes it hits, counted from 1 over the device's life
    int count = 1;        // how many in a row; 0: every one from fromPackage on
    int nonReplies = 0;   // status reports (no package reply) queued before the echo
    bool dropEcho = false;
    enum Echo { Normal, WrongSum, SameSumOtherBytes } echo = Normal;
};

class SimMiraModel : public SimLoader {
  public:
    enum class Family { Mira, Tarn };
    // mode: "app", "loader" (MIRA); "tarn-update", "tarn-loader", "controller" (TARN).
    // An unknown mode gives the MIRA application.
    explicit SimMiraModel(const std::string& mode);

    Family family() const { return family_; }
    // "app", "loader", "tarn-update", "controller", or "off" while off the bus.
    std::string mode() const;

    // Comes onto the bus afterMs from now (it is taken off until then). Once attached.
    void PlugInAfter(uint32_t afterMs);

    // ---- Timing ----
    uint32_t statusPeriodMs = 8;
    uint32_t quietMs = 20;                 // after the last package, until the status is 0xC4
    uint32_t loaderComebackMs = 1500;      // StartA until the loader is listed
    uint32_t controllerComebackMs = 1500;  // cmd30 until the controller is listed
    uint16_t controllerProductId = 0x02D1;

    // ---- The application's behaviour and faults ----
    uint8_t idleStatus = 0xC0;  // another value never ends a wait for a C0-family status
    std::string infoText = "MIRA QXA210W v2.05";
    int d0InReport = 3;                 // the status report after burnB that first reads 0xD0
    bool noC4 = false;                  // after the packages the status reads 0xC1, never 0xC4
    bool noD0 = false;                  // after burnB the status never reads 0xD0
    bool notReadyBeforeBurn = false;    // after the packages: 01 01 03 in place of the status
    bool notReadyWhileBurning = false;  // the first report after burnB is 01 01 03
    bool hangWhileBurning = false;      // no report at all after burnB
    std::vector<SimEchoFault> echoFaults;

    // ---- What tests read back ----
    std::vector<std::vector<uint8_t>> commands;  // every report taken by the application or the
                                                 // TARN update mode, as written
    std::vector<std::vector<uint8_t>> packages;  // the dataPackage reports among them
    int burnCount() const { return burns_; }
    int statusReportsSinceBurn() const { return sinceBurn_; }

    // Named faults a command line can select. False for an unknown name.
    //   never-c0     the idle status is 0x80           not-ready    01 01 03 after the packages
    //   wrong-sums   every echo has a wrong sum        same-sums    echoes with other bytes, same
    //   sum noise        3 status reports before each echo lost-status  101 before the first, echo
    //   lost no-c4        0xC1 after the packages           no-d0        never 0xD0 after burnB
    //   read-error   the device's 3rd read fails       slow-loader  the loader comes 31 s after
    //   StartA no-return    the loader's RunApRom leaves the device off the bus
    //   silent-loader  the loader never answers its 10th packet
    //   wrong-final-sum  the loader's final sum is one too high
    //   slow-flash   the loader answers each packet 20 ms after it (seconds for a transfer)
    bool ApplyFault(const std::string& name);
    static const std::vector<std::string>& FaultNames();
    // Each fault's name with one line of what it does, in the order of FaultNames.
    static const std::vector<std::pair<std::string, std::string>>& FaultHelp();

  protected:
    void OnOutputReport(const uint8_t* report, size_t len) override;
    void OnArrive() override;

  private:
    enum class Phase { Idle, Packages, ReadyToBurn, Burning };

    bool IsApp() const;
    bool IsTarnUpdate() const;
    void AppReport(const uint8_t* report, size_t len);
    void TarnReport(const uint8_t* report, size_t len);
    void Package(const std::vector<uint8_t>& report);
    void Tick(uint64_t token);
    void QuietCheck();
    std::vector<uint8_t> StatusReport(uint8_t status) const;
    std::vector<uint8_t> NextStatusReport();
    const SimEchoFault* EchoFaultFor(int package) const;

    Family family_;
    uint16_t startVid_ = 0, startPid_ = 0;
    Phase phase_ = Phase::Idle;
    uint64_t streamToken_ = 0;  // a new status stream starts on each arrival
    int packageSerial_ = 0;
    uint64_t lastPackageMs_ = 0;
    bool quietCheckPending_ = false;
    int burns_ = 0;
    int sinceBurn_ = 0;
};

// The device as the tests and --simulate hold it: on the bus from construction (or after a
// delay), kept alive by the bus and by any open handle.
class SimMiraDevice {
  public:
    SimMiraDevice(SimHidBus& bus, const std::string& mode, uint32_t attachAfterMs = 0);

    SimMiraModel& model() { return *model_; }
    SimMiraModel* operator->() { return model_.get(); }
    std::shared_ptr<SimMiraModel> shared() { return model_; }

  private:
    std::shared_ptr<SimMiraModel> model_;
};

}  // namespace mira
